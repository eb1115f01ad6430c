#pragma once
// Creating the database the alias names, and filling it with demonstration data.

#include <QString>

namespace data::setup {

// Creates the tables and the two operator accounts with their first passwords (stored hashed).
// DataError when the database already holds the tables or cannot be created.
void initialize(const QString &adminPassword, const QString &userPassword);

struct DemoCounts {
    int listings = 0;
    int deals = 0;
    int articles = 0;
    int statistics = 0;
};

// Adds `listings` plausible listings of both trade types and all three data natures, a few deals
// with their contracts, articles in both libraries and statistics rows for 2002 to 2004 and the
// current year. The same seed gives the same data. Runs in one transaction.
DemoCounts addDemoData(int listings, unsigned seed = 2004);

} // namespace data::setup
