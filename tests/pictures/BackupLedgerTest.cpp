// The backup ledger: what counts as backed up, its file read back, and lines it cannot use.
#include "pictures/backup/BackupLedger.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

TEST(BackupLedger, AFileIsBackedUpUntilItChangesAndTheLedgerReadsBack) {
    const fs::path folder = testsupport::SandboxFolder();
    const fs::path file = folder / "Bild 1.jpg";
    testsupport::WriteFile(file, "picture");
    // The name holds a tab, which separates the fields of a ledger line, and a percent sign, which
    // a bad line below shows to be special too. Reading this entry back checks that such a path
    // survives Save and Load.
    const fs::path strange = folder / "tab\there%.jpg";
    testsupport::WriteFile(strange, "other");
    const fs::path ledgerFile = folder / "ledger" / "backup-ledger.txt";

    TBackupLedger ledger(ledgerFile);
    ledger.Load();  // missing: empty
    EXPECT_TRUE(ledger.NeedsBackup(file.string()));
    // Stamp gives an optional; it can be dereferenced unchecked here because the file was written
    // just above.
    ledger.Record(file.string(), *TBackupLedger::Stamp(file.string()));
    ledger.Record(strange.string(), *TBackupLedger::Stamp(strange.string()));
    EXPECT_FALSE(ledger.NeedsBackup(file.string()));
    // Another way to the same file is the same entry.
    EXPECT_FALSE(ledger.NeedsBackup((folder / "." / "Bild 1.jpg").string()));
    ledger.Save();

    TBackupLedger again(ledgerFile);
    again.Load();
    EXPECT_EQ(again.Count(), 2);
    EXPECT_FALSE(again.NeedsBackup(file.string()));
    EXPECT_FALSE(again.NeedsBackup(strange.string()));
    { std::ofstream(file, std::ios::app) << "!"; }
    // The inner block has closed the stream, so the byte is on disk. The size went from 7 to 8, so
    // the change shows even if the clock is too coarse to move the date.
    EXPECT_TRUE(again.NeedsBackup(file.string()));
    fs::remove(strange);
    EXPECT_TRUE(again.NeedsBackup(strange.string()));
}

TEST(BackupLedger, BrokenLinesAreSkipped) {
    const fs::path folder = testsupport::SandboxFolder();
    const fs::path file = folder / "a.jpg";
    testsupport::WriteFile(file, "a");
    const auto stamp = *TBackupLedger::Stamp(file.string());
    const fs::path ledgerFile = folder / "ledger.txt";
    // After the header come a line without tabs, one whose second number is "x" and one with the
    // bad escape "%zz". The last line carries the real size, date and canonical path, so it alone
    // can be counted.
    testsupport::WriteFile(ledgerFile, "albaro-backup-ledger 1\nnonsense\n12\tx\t/b.jpg\n1\t2\t%zz\n" +
                                           std::to_string(stamp.Size) + "\t" + std::to_string(stamp.ModifiedNs) +
                                           "\t" + fs::canonical(file).string() + "\n");
    TBackupLedger ledger(ledgerFile);
    ledger.Load();
    EXPECT_EQ(ledger.Count(), 1);
    EXPECT_FALSE(ledger.NeedsBackup(file.string()));
    EXPECT_FALSE(TBackupLedger::Stamp((folder / "missing.jpg").string()));
    EXPECT_FALSE(TBackupLedger::Stamp(folder.string()));  // a folder is no file
}
