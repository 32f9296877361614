// The goods table over a damaged file: it opens with the records the engine can read, as
// any table it may change, and every change the user tries ends in the engine's refusal,
// an EDBEngineError that says the file is damaged and names the tool that checks it. The
// file stays as it was.
#include "goods_fixture.h"

#include "data/errors.h"

#include <fstream>
#include <iterator>

namespace velkaro::test {
namespace {

std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DamagedGoodsTable : public GoodsTableTest {
protected:
    // 43 articles (block 1 holds 40, block 2 three), then block 1's last-record offset word
    // set to -32768: block 1 reads as empty.
    ViewedGoodsTable& openDamaged()
    {
        ViewedGoodsTable& goods = prepare(NumberedGoods(43), 5);
        {
            std::fstream file(folder_.file("Robe.db"), std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(0x804);
            file.write("\x00\x80", 2);
        }
        before_ = FileBytes(folder_.file("Robe.db"));
        goods.table.open();
        goods.view.take();
        return goods;
    }

    // Runs `change`, which must fail with the engine's refusal of the damaged file.
    void expectRefusal(const std::function<void()>& change, const char* what)
    {
        try {
            change();
            ADD_FAILURE() << what << " was not refused";
        } catch (const EDBEngineError& error) {
            const QString message = error.message();
            EXPECT_TRUE(message.startsWith(QStringLiteral("The table file is damaged; changes are refused")))
                << what << ": " << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("'velkaro-table check'"))) << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("Block 1's last-record offset word is -32768")))
                << message.toStdString();
            ASSERT_FALSE(error.entries().empty());
            EXPECT_EQ(error.entries().front().code, storage::Result::TableDamaged);
        }
    }

    std::vector<char> before_;
};

TEST_F(DamagedGoodsTable, ShowsWhatCanBeReadAndRefusesEveryChangeWithTheEnginesWords)
{
    ViewedGoodsTable& goods = openDamaged();
    EXPECT_TRUE(goods.table.canModify()) << "the user may try, and is told why not";
    EXPECT_EQ(goods.table.recordCount(), 3);
    EXPECT_EQ(goods.heldCodes(), (std::vector<int>{41, 42, 43}));

    expectRefusal([&] { goods.table.edit(); }, "edit");
    EXPECT_EQ(goods.table.state(), dsBrowse);

    expectRefusal([&] { goods.table.deleteRecord(); }, "delete");
    EXPECT_EQ(goods.heldCodes(), (std::vector<int>{41, 42, 43}));

    goods.table.append();
    goods.sifra.setAsInteger(100);
    expectRefusal([&] { goods.table.post(); }, "post of an appended record");
    EXPECT_EQ(goods.table.state(), dsInsert) << "the typed record stays, as after any refused post";
    goods.table.cancel();
    EXPECT_EQ(goods.table.state(), dsBrowse);

    EXPECT_EQ(FileBytes(folder_.file("Robe.db")), before_);
    goods.table.close();
    EXPECT_EQ(StoredCodes(folder_.path()), (std::vector<int>{41, 42, 43})) << "nothing was written";
}

} // namespace
} // namespace velkaro::test
