// A bank writer for the killed-save test: copies the bank of one folder into another through
// writeBank. It writes one byte to standard output just before the save begins, so that the
// test can tell a kill during the save from one before it.
//   bankwriter SOURCE_DIR TARGET_DIR

#include "store/linelist.h"
#include "store/sectiontree.h"
#include "store/storefile.h"

#include <QString>

#include <cstdio>
#include <exception>

#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fputs("usage: bankwriter SOURCE_DIR TARGET_DIR\n", stderr);
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    try {
        kv::SectionTree tree;
        tree.LoadFromFile(kv::treePathIn(source));
        const kv::LineList lines = kv::readStore(kv::storePathIn(source));
        if (::write(STDOUT_FILENO, "w", 1) != 1)
            return 1;
        kv::writeBank(target, tree, lines);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bankwriter: %s\n", e.what());
        return 1;
    }
    return 0;
}
