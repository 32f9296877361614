// The goods table reads each fill and move of its record window in one read burst of the
// engine: the window shows one committed state of the table even while another process waits
// to change it, that change shows at the next fill, and a move reads on from where the cursor
// stands instead of putting it back on the record it has just read.
#include "forwarding_engine.h"
#include "goods_fixture.h"
#include "support/process_steps.h"

#include <sys/wait.h>
#include <unistd.h>

namespace velkaro::test {
namespace {

using Codes = std::vector<int>;

// Counts the calls the tests look at and whether every burst that began also ended.
class CountingEngine : public ForwardingEngine {
public:
    using ForwardingEngine::ForwardingEngine;
    ResultCode setToMarker(storage::CursorHandle cursor, const storage::PositionMarker& marker) override
    {
        ++setToMarkerCalls_;
        return inner_.setToMarker(cursor, marker);
    }
    ResultCode beginReadBurst(storage::CursorHandle cursor) override
    {
        const ResultCode code = inner_.beginReadBurst(cursor);
        if (code == storage::Result::Ok) {
            ++bursts_;
            ++openBursts_;
        }
        return code;
    }
    ResultCode endReadBurst(storage::CursorHandle cursor) override
    {
        --openBursts_;
        return inner_.endReadBurst(cursor);
    }
    // Counts from now on.
    void reset() { setToMarkerCalls_ = bursts_ = 0; }

    int setToMarkerCalls_ = 0;
    int bursts_ = 0;
    int openBursts_ = 0;
};

Codes Range(int from, int to)
{
    Codes codes;
    for (int code = from; code <= to; ++code)
        codes.push_back(code);
    return codes;
}

TEST_F(GoodsTableTest, EachFillOrMoveIsOneBurstThatReadsOnFromWhereTheCursorStands)
{
    MakeGoodsTable(folder_.path(), NumberedGoods(100));
    CountingEngine counting(engine_);
    ViewedGoodsTable goods(counting, folder_.path());
    goods.view.setWanted(5);
    goods.table.open();
    EXPECT_EQ(goods.heldCodes(), Range(1, 5));
    struct Case {
        const char* name;
        std::function<void()> operation;
        Codes held;
        int current;
        int mostSetToMarker; // putting the cursor back once per run of reads in one direction
    };
    const std::vector<Case> cases = {
        {"a move of 20 past the window", [&] { goods.table.moveBy(20); }, Range(17, 21), 21, 1},
        {"a move back past the window", [&] { goods.table.moveBy(-18); }, Range(3, 7), 3, 1},
        {"first", [&] { goods.table.first(); }, Range(1, 5), 1, 0},
        {"last", [&] { goods.table.last(); }, Range(96, 100), 100, 0},
        {"going to a sequence number", [&] { goods.table.goToSequenceNumber(50); }, Range(48, 52), 50, 2},
        {"refresh", [&] { goods.table.refresh(); }, Range(48, 52), 50, 3},
        {"a larger window", [&] {
             goods.view.setWanted(12);
             goods.table.updateBufferCount();
         }, Range(48, 59), 50, 2},
    };
    for (const Case& c : cases) {
        counting.reset();
        c.operation();
        EXPECT_EQ(goods.heldCodes(), c.held) << c.name;
        EXPECT_EQ(goods.sifra.asInteger(), c.current) << c.name;
        EXPECT_EQ(counting.bursts_, 1) << c.name;
        EXPECT_EQ(counting.openBursts_, 0) << c.name;
        EXPECT_LE(counting.setToMarkerCalls_, c.mostSetToMarker) << c.name;
    }
}

TEST_F(GoodsTableTest, AWindowShowsOneStateWhileAnotherProcessWaitsToChangeIt)
{
    ViewedGoodsTable& goods = open(NumberedGoods(30), 10);
    ProcessSteps toParent;
    ProcessSteps toChild;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        storage::NativeEngine otherEngine;
        velkaro::GoodsTable other(otherEngine, QString::fromStdString(folder_.path()));
        try {
            other.table.open();
        } catch (...) {
            _exit(2);
        }
        toParent.tell('o');
        if (toChild.next(30000) != 'g')
            _exit(3);
        toParent.tell('t');
        try {
            other.table.goToSequenceNumber(8);
            other.table.edit();
            other.naziv.setAsString(QStringLiteral("Changed"));
            other.table.post();
        } catch (...) {
            _exit(4);
        }
        toParent.tell('d');
        other.table.close();
        otherEngine.stop();
        _exit(0);
    }
    ASSERT_EQ(toParent.next(30000), 'o');

    // At the first record the refresh reads, the other process starts its change, and has
    // time enough to finish it before the refresh reads on, were the table not held.
    bool started = false;
    char during = 0;
    goods.onCalculate = [&] {
        if (started)
            return;
        started = true;
        toChild.tell('g');
        EXPECT_EQ(toParent.next(30000), 't');
        during = toParent.next(400);
    };
    goods.table.refresh();
    goods.onCalculate = nullptr;
    EXPECT_TRUE(started);
    EXPECT_EQ(during, 0) << "the other process changed the table while the window was read";
    ASSERT_EQ(goods.heldCodes(), Range(1, 10));
    const auto eighth = [&goods] {
        HeldRecordScope scope(goods.table, 7);
        return goods.naziv.asString();
    };
    EXPECT_EQ(eighth(), QStringLiteral("Article 8")) << "one fill, one state";

    EXPECT_EQ(toParent.next(30000), 'd');
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    goods.table.refresh();
    EXPECT_EQ(goods.heldCodes(), Range(1, 10));
    EXPECT_EQ(eighth(), QStringLiteral("Changed")) << "seen at the next fill";
}

} // namespace
} // namespace velkaro::test
