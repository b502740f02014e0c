// Names parameterised test cases after the name field of their case record.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vxtest {

template <class Case> std::string CaseName(const ::testing::TestParamInfo<Case> &info) {
    return std::string(info.param.name);
}

} // namespace vxtest
