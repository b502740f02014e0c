// Writes the small seed corpora of the fuzz targets: make_seeds CORPUS_DIR (fuzz/corpus).
// Archives come from the project's writer; executables and profiles are built byte by byte.
#include "tests/faults/make_archive.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>

namespace {

using vxfault::ArchiveSpec;
using vxfault::FileSpec;
using vxfault::PackageSpec;

std::string gRoot;

void Put(const std::string &target, const std::string &name, const std::string &bytes) {
    std::string dir = gRoot + "/" + target;
    mkdir(dir.c_str(), 0755);
    FILE *f = fopen((dir + "/" + name).c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        perror(name.c_str());
        exit(1);
    }
}

std::string Slurp(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    fclose(f);
    return out;
}

std::string LxImage(const std::string &description, bool mz, uint32_t nameTableOffset = 0) {
    return vxfault::LxExecutable(description, mz, nameTableOffset);
}

void ArchiveSeeds() {
    std::string tmp = gRoot + "/.seed.vxa";
    std::string error;
    struct Seed {
        const char *name;
        ArchiveSpec recipe;
    };
    ArchiveSpec stored;
    stored.revision = 3;
    stored.packages = {PackageSpec{30000, {FileSpec{"vornix.exe", "MZ small", false}, FileSpec{"readme.txt", "hi", false}}}};
    ArchiveSpec packed;
    packed.script = "install all\n";
    packed.extended = "EXT";
    packed.packages = {PackageSpec{1, {FileSpec{"a.txt", vxfault::Pattern(300, 1), true}}},
                       PackageSpec{30000, {FileSpec{"vornix.exe", vxfault::Pattern(200, 2), true},
                                           FileSpec{"..\\escape", "x", false}}}};
    ArchiveSpec empty;
    empty.packages = {};
    const Seed seeds[] = {{"stored-r3", stored}, {"bzip2-r4", packed}, {"no-packages", empty}};
    for (const Seed &seed : seeds) {
        if (!vxfault::WriteArchive(tmp, seed.recipe, &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            exit(1);
        }
        std::string bytes = Slurp(tmp);
        Put("archive", seed.name, bytes);
        Put("vxa_test", seed.name, bytes);
    }
    std::string sfx = gRoot + "/.seed.exe";
    if (!vxfault::WriteSelfInstalling(LxImage("@#Vornix:0.9.20#@stub", true), tmp, sfx, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        exit(1);
    }
    Put("archive", "self-installing", Slurp(sfx));
    Put("vxa_test", "self-installing", Slurp(sfx));
    remove(tmp.c_str());
    remove(sfx.c_str());
}

void ProbeSeeds() {
    Put("probe", "mz-lx-0.9.20", LxImage("@#Vornix Project:0.9.20#@Vornix installer", true));
    Put("probe", "lx-only-0.9.13", LxImage("@#V:0.9.13#@old", false));
    Put("probe", "colon-after", LxImage("@#vendor#@desc:1.2.3", false));
    Put("probe", "empty-name", LxImage("", true));
    Put("probe", "table-beyond-end", LxImage("@#V:1.0.0#@", false, 0x7FFFFFF0));
    std::string dos(64, '\0');
    dos[0] = 'M', dos[1] = 'Z', dos[0x18] = 0x1C;
    Put("probe", "dos-only", dos);
}

void ProfileSeeds() {
    // Fields as the target reads them: app, key and value each ended by "\\ ", then the text.
    Put("profile", "vornix", "Vornix\\ Path\\ C:\\\\VORNIX\\ [Vornix]\nPath=D:\\APPS\n");
    Put("profile", "escapes", "A%]\\ k=y\\ v%0A\\ ; comment\r\n[A%25%5D]\r\nk%3Dy=old\r\n\r\n[Other]\nx=1");
    Put("profile", "new-app", "New\\ Key\\ value with blanks   \\ [Vornix]\nPath=C:\\\n");
}

void PathSeeds() {
    Put("hostpath", "existing", "Dir\\Sub\\inner.dat");
    Put("hostpath", "case", "\nc:/dir/SUB/Inner.DAT");
    Put("hostpath", "dots", "Dir\\Sub\n..\\..\\File.txt");
    Put("hostpath", "climb", "\nC:\\..\\..\\etc\\passwd");
    Put("hostpath", "drive-d", "D:\nData\\new.file");
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds CORPUS_DIR\n");
        return 2;
    }
    setenv("OS2_DRIVES", "C=/", 1);
    gRoot = argv[1];
    mkdir(gRoot.c_str(), 0755);
    ArchiveSeeds();
    ProbeSeeds();
    ProfileSeeds();
    PathSeeds();
    return 0;
}
