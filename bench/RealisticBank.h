#pragma once
#include <QString>
#include <QStringList>

#include <functional>

namespace lv::bench {

// A bank as a school has it, filled into the bank the data module has open, through the
// program's own statements (the question entry's save, with the bank's triggers firing) and with
// no statistics the program would not gather itself:
// - catalogs in three levels, uneven: a few subjects and chapters hold most questions;
// - kinds and teachers skewed (single choice and one teacher lead);
// - titles of 25 characters cut from longer stems, six in ten opening with one of 24 common
//   stems of Chinese worksheets; a third of the choice questions share one of 4 option sets;
// - bodies, answers and analyses in the editor's HTML, one body in five carrying a picture
//   (pictures repeat across questions, as logos and shared figures do);
// - entry times over five years, nine in ten questions in the bank, usage counts mostly low;
// - tests with a paper each, attempts with a final score and full answer rows.
struct RealisticBankSize
{
    int questions = 200000;
    int tests = 0;        // tests, each with one paper drawn from the bank
    int attempts = 300;   // attempts per test
    int paperSize = 50;   // questions per paper
    unsigned seed = 20240601;
    // A bank of generated drills: every question the same fill-in sentence with its numbers
    // varied, as schools import them by the thousand.
    bool drills = false;
};

struct RealisticBankFilled
{
    QStringList catalogIds;   // every catalog, subjects first
    QStringList subjectIds;   // the top-level catalogs, largest first
    QStringList teachers;     // most questions first
    QStringList testIds;      // tests filled, in order
};

// progress(done, total) is called now and then while the questions go in.
RealisticBankFilled fillRealisticBank(const RealisticBankSize &size, const std::function<void(int, int)> &progress = {});

// The same, showing on standard error how many questions are in as they go in.
RealisticBankFilled fillRealisticBankShowingProgress(const RealisticBankSize &size);

// The common stems the titles open with; the benchmarks search for them.
const QStringList &commonStems();

} // namespace lv::bench
