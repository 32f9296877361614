// The goods table on a shared folder whose server restarts while a record is in edit, and
// another workstation changes that record before this one posts: the post is refused with the
// engine's error, the table stays in edit with the values typed, cancel shows the record as the
// other workstation left it, and the change can then be made again. Both with a server that
// lets the dropped opens go on and with one that refuses them (strict locks).
#include "goods_fixture.h"
#include "support/forgetful_server.h"

#include "data/errors.h"

namespace velkaro::test {
namespace {

// Another workstation: locks record `sifra` (the second), gives it Cena `cena` and posts.
void ChangeElsewhere(const std::string& folder, int sequenceNumber, double cena)
{
    using namespace storage;
    GoodsTableFile other(folder);
    ASSERT_TRUE(other.ok());
    NativeEngine& engine = other.engine();
    RecordBuffer record;
    PositionMarker marker;
    std::int32_t sequence = 0;
    ASSERT_EQ(engine.setToSequenceNumber(other.cursor(), sequenceNumber), Result::Ok);
    ASSERT_EQ(engine.readRecord(other.cursor(), ReadDirection::Current, LockMode::WriteLock, record, marker, sequence),
              Result::Ok);
    GoodsRecord goods;
    ASSERT_EQ(other.codec().read(record, goods), Result::Ok);
    goods.cena = cena;
    ASSERT_EQ(other.codec().write(goods, record), Result::Ok);
    ASSERT_EQ(engine.modifyRecord(other.cursor(), record, true), Result::Ok);
}

TEST(GoodsTableLockLoss, APostOverAChangeMadeElsewhereIsRefusedAndTheTypedValuesStay)
{
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict locks" : "default locks");
        TempFolder folder;
        MakeGoodsTable(folder.path(), {{1, "Prva", "kom", 1, 10}, {2, "Druga", "kom", 1, 20}, {3, "Treca", "kom", 1, 30}});
        storage::testing::ForgetfulServer server;
        server.strict_ = strict;
        storage::NativeEngine engine(server);
        {
            ViewedGoodsTable goods(engine, folder.path());
            goods.view.setWanted(3);
            goods.source.viewSizeChanged();
            TTable& table = goods.table;
            table.open();
            table.next();
            table.edit();
            goods.cena.setAsFloat(77);
            server.restart();
            ChangeElsewhere(folder.path(), 2, 222);
            try {
                table.post();
                FAIL() << "posted over the other workstation's change";
            } catch (const EDBEngineError& error) {
                EXPECT_EQ(error.errorCode(), storage::Result::RecordChanged);
                EXPECT_TRUE(error.message().contains(QStringLiteral("changed by another user"))) << error.what();
                EXPECT_TRUE(error.message().contains(QStringLiteral("Key: Sifra = 2"))) << error.what();
            }
            EXPECT_EQ(table.state(), dsEdit);
            EXPECT_TRUE(table.modified());
            EXPECT_DOUBLE_EQ(goods.cena.asFloat(), 77);
            table.cancel();
            EXPECT_EQ(goods.sifra.asInteger(), 2);
            EXPECT_DOUBLE_EQ(goods.cena.asFloat(), 222);
            table.edit();
            goods.cena.setAsFloat(88);
            table.post();
            EXPECT_DOUBLE_EQ(goods.cena.asFloat(), 88);
        }
        engine.stop();
        GoodsTableFile file(folder.path());
        ASSERT_EQ(file.records().size(), 3u);
        EXPECT_EQ(file.records()[1].cena, 88);
    }
}

} // namespace
} // namespace velkaro::test
