#pragma once

// Bank folders left as a save killed at each of its steps leaves them, built by hand, for the
// tests of what the store, the bank tool and the program make of them.

#include "tests/bench/bankgen.h"

#include "store/diskfile.h"
#include "store/linelist.h"
#include "store/sectiontree.h"
#include "store/storefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kv::test {

// The bytes of two small whole banks: the one on disk before the save and the one it writes.
struct OldAndNew
{
    QByteArray oldTree, oldStore, newTree, newStore;
};

// Game banks of one subject: the old one with one section, the new one with two.
inline OldAndNew oldAndNewBanks()
{
    QTemporaryDir dir;
    const auto bankBytes = [&dir](int sections, QByteArray &tree, QByteArray &store) {
        bench::writeGeneratedBank(dir.path(), 1, sections, 2, false);
        QFile t(treePathIn(dir.path())), s(storePathIn(dir.path()));
        t.open(QIODevice::ReadOnly);
        s.open(QIODevice::ReadOnly);
        tree = t.readAll();
        store = s.readAll();
    };
    OldAndNew banks;
    bankBytes(1, banks.oldTree, banks.oldStore);
    bankBytes(2, banks.newTree, banks.newStore);
    return banks;
}

// Where the save was killed.
enum class KilledAt {
    NotAtAll, // a whole old bank, nothing beside it
    WritingNewTree, // the new tree cut short under its hidden name
    BeforeRenames, // both new files whole under their hidden names, the old tree named twice
    BetweenRenames, // the new tree in place, the new store still under its hidden name
    AfterRenames, // both new files in place, the old tree's second name still there
    PuttingOldTreeBack, // the store could not be replaced: the old tree on its way back
};

// True when the bank that the folder stands for is the new one.
inline bool leavesNewBank(KilledAt at)
{
    return at == KilledAt::BetweenRenames || at == KilledAt::AfterRenames;
}

// Fills the empty folder `dir` as the save killed at `at` leaves it.
inline void leaveKilledSave(const QString &dir, KilledAt at, const OldAndNew &banks)
{
    const auto put = [&dir](const QString &name, const QByteArray &bytes) {
        QFile file(QDir(dir).filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    };
    const QString tree = QString::fromLatin1(kTreeFileName);
    const QString store = QString::fromLatin1(kStoreFileName);
    using diskfile::Pending;
    using diskfile::pendingNameFor;
    switch (at) {
    case KilledAt::NotAtAll:
        put(tree, banks.oldTree);
        put(store, banks.oldStore);
        break;
    case KilledAt::WritingNewTree:
        put(tree, banks.oldTree);
        put(store, banks.oldStore);
        put(pendingNameFor(tree), banks.newTree.left(banks.newTree.size() / 2));
        break;
    case KilledAt::BeforeRenames:
        put(tree, banks.oldTree);
        put(store, banks.oldStore);
        put(pendingNameFor(tree), banks.newTree);
        put(pendingNameFor(store), banks.newStore);
        put(pendingNameFor(tree, Pending::Previous), banks.oldTree);
        break;
    case KilledAt::BetweenRenames:
        put(tree, banks.newTree);
        put(store, banks.oldStore);
        // Tagged, as a save tags them, for the tree it put in place and the store it replaces.
        put(pendingNameFor(store, Pending::Saving, leftoverTagFor(dir)), banks.newStore);
        put(pendingNameFor(tree, Pending::Previous, leftoverTagFor(dir)), banks.oldTree);
        break;
    case KilledAt::AfterRenames:
        put(tree, banks.newTree);
        put(store, banks.newStore);
        put(pendingNameFor(tree, Pending::Previous), banks.oldTree);
        break;
    case KilledAt::PuttingOldTreeBack:
        put(tree, banks.newTree);
        put(store, banks.oldStore);
        put(pendingNameFor(store, Pending::Saving, leftoverTagFor(dir)), banks.newStore);
        put(pendingNameFor(tree, Pending::Restore, leftoverTagFor(dir)), banks.oldTree);
        break;
    }
}

} // namespace kv::test
