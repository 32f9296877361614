// The rows both sides hold, and the plans of the changes they make, so that the engine and
// SQLite do exactly the same work.
//
// A table of n rows holds the even keys 2, 4, .., 2n in a long integer key `Broj`, then the
// goods fields Naziv (A30), Jed_mere (A3), Kolicina and Cena (N). (The goods table's own key
// Sifra is a short integer, which cannot hold 65,536 distinct keys.) New rows take odd keys,
// so that they land between existing ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkaro::bench {

struct Row {
    int key = 0;
    std::string name;
    std::string unit;
    double quantity = 0;
    double price = 0;
};

Row RowFor(int key, double price);
// The price a row of the starting table has.
double StartingPrice(int key);

// One change to make: the key of the row, and its 1-based place in key order at the moment of
// the change (the engine moves by place, SQLite finds the key).
struct PlannedChange {
    int key = 0;
    int sequenceNumber = 0;
};

// `count` new odd keys spread evenly over a table of `rows` rows, in random order.
std::vector<PlannedChange> InsertPlan(int rows, int count, unsigned seed);
// `count` distinct existing rows in random order; their places do not move.
std::vector<PlannedChange> ModifyPlan(int rows, int count, unsigned seed);
// `count` distinct existing rows in random order, each place counted after the deletes before.
std::vector<PlannedChange> DeletePlan(int rows, int count, unsigned seed);
// The keys of an import of `count` new rows into a table of `rows` rows, in key order, as a
// file exported from another table would list them: odd keys spread over the table (and past
// its end when the import is larger than the table).
std::vector<int> ImportKeys(int rows, int count);

// What a full read of a table sums up, so that both sides are seen to read the same rows.
struct ReadTotals {
    std::int64_t rows = 0;
    std::int64_t keys = 0;
    std::int64_t textBytes = 0;
    bool operator==(const ReadTotals&) const = default;
};
ReadTotals ExpectedTotals(int rows, int firstRows);

} // namespace velkaro::bench
