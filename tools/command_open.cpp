// open FILE: opens a table file as the program opens its goods table, with the same field
// objects and binding, and tells what the program would see.
#include "tools/command.h"

#include "data/goods_table.h"
#include "data/storage/native_engine.h"
#include "tools/terminal_password_prompt.h"

#include <filesystem>
#include <ostream>

namespace velkaro::tool {
namespace {

// Exit code 0 means the table opened and its count was printed; an Exception raised by either step
// becomes a line on stderr and exit code 1, so it does not leave this function.
int RunOpen(const Arguments& arguments, CommandStreams& streams)
{
    // GoodsTable takes the folder and the file name apart: "data/goods.db" gives "data" and
    // "goods.db", and a bare "goods.db" gives an empty folder.
    const std::filesystem::path path(ExpectOperands(arguments, 1, 1)[0]);
    const QString folder = QString::fromStdString(path.parent_path().string());
    const QString name = QString::fromStdString(path.filename().string());
    storage::NativeEngine engine;
    // Declared outside the block below, so that the result outlives the table and can be returned
    // after the engine has stopped.
    int code = 0;
    {
        // The inner block ends the table's life before engine.stop() runs, on success and after a
        // reported error alike.
        GoodsTable goods(engine, folder, name);
        TerminalPasswordPrompt prompt(streams.passwords, arguments[0]);
        // Has to come before open(), which is when a protected table needs its password.
        goods.table.setPasswordPrompt(&prompt);
        try {
            // Unlike the list command, this one does not set the table read-only first, so
            // canModify() afterwards tells about the file and not about a choice made here.
            goods.table.open();
            streams.out << "opened, " << goods.table.recordCount() << " records"
                        << (goods.table.canModify() ? "" : ", read-only") << '\n';
        } catch (const Exception& error) {
            QString message = error.message();
            // Engine messages may hold several lines parted by CR LF; the terminal gets plain LF.
            message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            streams.err << error.className() << ": " << message.toStdString() << '\n';
            code = 1;
        }
    }
    engine.stop();
    return code;
}

} // namespace

const Command& OpenCommand()
{
    static const Command command{
        "open",
        "open FILE [--password-stdin]",
        "Open table FILE as the program opens its goods table.",
        "Opens FILE through the storage engine, binds the goods table's field objects (Sifra,\n"
        "Naziv, Jed_mere, Kolicina, Cena) and reads the first record with its value, as the\n"
        "program does at start. Prints \"opened, N records\" (\", read-only\" when the file can\n"
        "only be read) and exits with 0, or prints the error's class and message as the\n"
        "program would show them and exits with 1. A protected table's password is asked for\n"
        "on the terminal, or read from standard input with --password-stdin.\n",
        &RunOpen,
    };
    return command;
}

} // namespace velkaro::tool
