#pragma once
// The demonstration office of `agencydb demo`: plausible listings, deals with their contracts,
// articles and statistics, for trying the program out on a database of its own.

#include <QtGlobal>
#include <functional>

namespace demodata {

struct DemoCounts {
    int listings = 0;
    int deals = 0;
    int articles = 0;
    int statistics = 0;
};

// Adds `listings` plausible listings of both trade types and all three data natures, a few deals
// with their contracts, articles in both libraries and statistics rows for 2002 to 2004 and the
// current year, to the database the alias names. The same seed gives the same data. Runs in one
// transaction. Run again on the same database it adds listings only: deals only where there are
// none, articles whose title the library lacks, statistics for a table's trade type and year that
// has no rows. `progress` is told the listings added so far of all of them. DataError on failure.
inline constexpr unsigned kDemoSeed = 2004;
DemoCounts addDemoData(int listings, unsigned seed = kDemoSeed,
                       const std::function<bool(qint64 done, qint64 total)> &progress = {});

} // namespace demodata
