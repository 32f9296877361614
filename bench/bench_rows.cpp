/*
 * Computes rows, change plans and expected read totals from plain numbers, so that the same
 * arguments give the same work again. Existing rows have even keys, the row at place p having key
 * 2p, so the odd keys of inserts never meet them. Seeded shuffles set the order of the changes.
 */
#include "bench/bench_rows.h"

#include <algorithm>
#include <random>

namespace velkaro::bench {

Row RowFor(int key, double price) { return {key, "Artikal broj " + std::to_string(key), "kom", key % 97 + 0.5, price}; }

double StartingPrice(int key) { return key * 0.125; }

std::vector<PlannedChange> InsertPlan(int rows, int count, unsigned seed)
{
    std::vector<PlannedChange> plan;
    const int span = std::max(rows, count);
    for (int i = 0; i < count; ++i) {
        // Since span is at least count, the quotients all differ: 10 rows and 4 inserts give keys
        // 1, 5, 11 and 15. The product is taken in long long because it can exceed an int.
        plan.push_back({2 * static_cast<int>(static_cast<long long>(i) * span / count) + 1, 0});
    }
    std::shuffle(plan.begin(), plan.end(), std::mt19937(seed));
    return plan;
}

namespace {

std::vector<int> DistinctPlaces(int rows, int count, unsigned seed)
{
    std::vector<int> places(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        places[static_cast<std::size_t>(i)] = i + 1;
    }
    std::shuffle(places.begin(), places.end(), std::mt19937(seed));
    places.resize(static_cast<std::size_t>(std::min(rows, count)));
    return places;
}

} // namespace

std::vector<PlannedChange> ModifyPlan(int rows, int count, unsigned seed)
{
    std::vector<PlannedChange> plan;
    for (int place : DistinctPlaces(rows, count, seed)) {
        plan.push_back({2 * place, place});
    }
    return plan;
}

std::vector<PlannedChange> DeletePlan(int rows, int count, unsigned seed)
{
    std::vector<PlannedChange> plan;
    std::vector<int> deleted;
    for (int place : DistinctPlaces(rows, count, seed)) {
        // Each earlier delete at a lower place has moved this row up by one: once place 3 is gone,
        // place 8 is found at 7, while its key stays 16.
        const auto before = std::count_if(deleted.begin(), deleted.end(), [&](int earlier) { return earlier < place; });
        plan.push_back({2 * place, place - static_cast<int>(before)});
        deleted.push_back(place);
    }
    return plan;
}

std::vector<int> ImportKeys(int rows, int count)
{
    std::vector<int> keys;
    // Any seed would do, as the sort below undoes the shuffle.
    for (const PlannedChange& change : InsertPlan(rows, count, 0)) {
        keys.push_back(change.key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

ReadTotals ExpectedTotals(int rows, int firstRows)
{
    ReadTotals totals;
    for (int i = 1; i <= std::min(rows, firstRows); ++i) {
        const Row row = RowFor(2 * i, 0);
        ++totals.rows;
        totals.keys += row.key;
        totals.textBytes += static_cast<std::int64_t>(row.name.size() + row.unit.size());
    }
    return totals;
}

} // namespace velkaro::bench
