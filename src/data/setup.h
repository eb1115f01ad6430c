#pragma once
// Creating the database the alias names, and filling it with demonstration data.

#include <QString>
#include <functional>

namespace data::setup {

// Creates the tables and the two operator accounts with their first passwords (stored hashed).
// An embedded database file is created readable and writable by its owner only, or, with
// `sharingGroup`, by that group too (for an office whose operators share it); the engine gives its
// journal files the same permissions. DataError when the database already holds tables (the
// system's or another program's) or cannot be created, or when the group does not exist.
void initialize(const QString &adminPassword, const QString &userPassword, const QString &sharingGroup = QString());

struct DemoCounts {
    int listings = 0;
    int deals = 0;
    int articles = 0;
    int statistics = 0;
};

// Adds `listings` plausible listings of both trade types and all three data natures, a few deals
// with their contracts, articles in both libraries and statistics rows for 2002 to 2004 and the
// current year. The same seed gives the same data. Runs in one transaction. Run again on the same
// database it adds listings only: deals only where there are none, articles whose title the
// library lacks, statistics for a table's trade type and year that has no rows. `progress` is told
// the listings added so far of all of them.
inline constexpr unsigned kDemoSeed = 2004;
DemoCounts addDemoData(int listings, unsigned seed = kDemoSeed,
                       const std::function<bool(qint64 done, qint64 total)> &progress = {});

} // namespace data::setup
