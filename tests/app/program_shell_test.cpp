// The program as main() runs it: the application object's start-up steps with the real main
// window TForm1 and the real engine over "Robe.db" in the working folder. A start-up failure
// (no file, a field that does not match) gives the fatal error box and exit code 1 without
// the window ever being shown; a failure during the loop is shown in the error box and the
// loop goes on; closing while a record is being edited or inserted leaves the file as it was.
// The real program runs as a child process, ended by the session's end: on a good table from
// its loop, and on a table file that is no regular file from its fatal error box.
#include "app/application.h"
#include "support/goods_table_file.h"
#include "support/temp_folder.h"
#include "data/storage/file_io.h"
#include "data/storage/native_engine.h"
#include "data/storage/stop_request.h"
#include "data/storage/format/lock_offsets.h"
#include "ui/form1.h"
#include "ui/message_box.h"
#include "ui/event_failures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <functional>
#include <pthread.h>
#include <thread>

namespace velkaro {
namespace {

using test::TempFolder;

// Records every showing of a main window of the class TForm1, wherever it happens.
class ShowRecorder : public QObject {
public:
    ShowRecorder() { QCoreApplication::instance()->installEventFilter(this); }
    ~ShowRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }
    int shown_ = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<TForm1*>(watched))
            ++shown_;
        return false;
    }
};

// The working folder of one run of the program, holding its "Robe.db".
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path());
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    // What main() does, with `whileRunning` run once the loop has started.
    int runProgram(std::function<void()> whileRunning = {})
    {
        TApplication& app = *TApplication::instance();
        storage::NativeEngine engine;
        app.addFinalization([&engine, this] {
            engine.stop();
            engineStopped_ = !engine.isStarted();
        });
        return app.execute<TForm1>(Form1, [&, whileRunning](TApplication&) {
            auto* window = new TForm1(engine);
            if (whileRunning)
                QTimer::singleShot(0, window, whileRunning);
            return window;
        });
    }

    QByteArray fileBytes(const char* name) const
    {
        QFile file(QString::fromStdString(folder_.file(name)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        return file.readAll();
    }

    TempFolder folder_;
    bool engineStopped_ = false;

private:
    std::filesystem::path previous_;
};

QString ModuleName()
{
    return QCoreApplication::applicationFilePath().section(QLatin1Char('/'), -1);
}

TEST_F(ProgramTest, AStartFailureShowsTheFatalErrorBoxAndEndsWithExitCode1WithoutTheWindow)
{
    struct Case {
        const char* name;
        QStringList fields; // for velkaro-table create; empty: no file at all
        const char* className;
        QString message;    // empty: the engine's own message for a missing file
    };
    const Case cases[] = {
        {"no Robe.db", {}, "EDBEngineError", {}},
        {"no Cena",
         {"--field", "Sifra:S", "--field", "Naziv:A:30", "--field", "Jed_mere:A:3", "--field", "Kolicina:N"},
         "EDatabaseError", "Table1: Field 'Cena' not found"},
        {"Cena of another type",
         {"--field", "Sifra:S", "--field", "Naziv:A:30", "--field", "Jed_mere:A:3", "--field", "Kolicina:N",
          "--field", "Cena:I"},
         "EDatabaseError", "Table1: Type mismatch for field 'Cena', expecting: Float actual: Integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder_.file("Robe.db"));
        std::filesystem::remove(folder_.file("Robe.px"));
        QString message = c.message;
        if (c.fields.isEmpty()) {
            // The message the engine composes for the missing file, as the window meets it.
            storage::NativeEngine engine;
            try {
                TForm1 window(engine);
                ADD_FAILURE() << "the window was built without Robe.db";
            } catch (const EDBEngineError& e) {
                EXPECT_EQ(e.errorCode(), storage::Result::FileNotFound);
                message = e.message();
                // The relative name is shown as the full path tried, with how to make a table.
                const QString full = QString::fromStdString((std::filesystem::current_path() / "Robe.db").string());
                EXPECT_EQ(message, "The table file does not exist.\r\nTable: " + full + "\r\nTo make it, run velkaro-table create "
                                       + full + " (an empty goods table) or velkaro-table demo " + full
                                       + " (a goods table with sample records).");
            }
            engine.stop();
        } else {
            QProcess tool;
            tool.start(QStringLiteral(VELKARO_TABLE_TOOL), QStringList{"create", "Robe.db"} + c.fields);
            ASSERT_TRUE(tool.waitForFinished(60000));
            ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        }
        ASSERT_FALSE(message.isEmpty());

        ScopedMessageResponder boxes;
        ShowRecorder recorder;
        engineStopped_ = false;
        EXPECT_EQ(runProgram(), 1);
        EXPECT_EQ(recorder.shown_, 0) << "the window was shown";
        EXPECT_EQ(Form1, nullptr);
        EXPECT_EQ(TApplication::instance()->mainWindow(), nullptr);
        EXPECT_TRUE(engineStopped_);
        ASSERT_EQ(boxes.requests().size(), 1);
        const MessageRequest& box = boxes.requests().front();
        EXPECT_EQ(box.title, "Application Error");
        EXPECT_EQ(box.icon, MessageIcon::Error);
        EXPECT_TRUE(box.owner.isNull());
        const QString ending = message.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".");
        const QRegularExpression pattern("^Exception " + QLatin1String(c.className) + " in module "
                                         + QRegularExpression::escape(ModuleName()) + " at [0-9A-F]{8}\\.\n"
                                         + QRegularExpression::escape(message + ending) + "$");
        EXPECT_TRUE(pattern.match(box.text).hasMatch()) << box.text.toStdString();
    }
}

TEST_F(ProgramTest, TheWindowShowsWithTheGridFocusedAndAFailureDuringTheLoopIsShownWhileTheLoopGoesOn)
{
    test::MakeGoodsTable(folder_.path(), test::NumberedGoods(3));
    const QByteArray before = fileBytes("Robe.db");
    ScopedMessageResponder boxes;
    bool shownWithGridFocused = false;
    QString caption;
    QString entryName; // the name of the taskbar entry
    TDataSetState stateAfterFailure = dsInactive;
    int boxesDuringRun = -1;
    bool loopWentOn = false;
    const int exitCode = runProgram([&] {
        ASSERT_NE(Form1, nullptr);
        TForm1& w = *Form1;
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        shownWithGridFocused = w.isVisible() && QApplication::focusWidget() == w.DBGrid1;
        caption = w.windowTitle();
        entryName = w.windowIconText();
        // Sifra 1 becomes 2, which exists: the post, run by the loop, is refused.
        w.Table1->edit();
        w.Table1->findField(QStringLiteral("Sifra"))->setAsInteger(2);
        QTimer::singleShot(0, &w, [&w] { w.Table1->post(); });
        QTimer::singleShot(0, &w, [&] {
            stateAfterFailure = w.Table1->state();
            boxesDuringRun = int(boxes.requests().size());
            loopWentOn = true;
            w.Table1->cancel();
            w.close();
        });
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(shownWithGridFocused);
    EXPECT_EQ(caption, "Velkaro");
    EXPECT_EQ(entryName, TApplication::instance()->title()) << "the taskbar entry is under the application title";
    EXPECT_EQ(boxesDuringRun, 1);
    EXPECT_EQ(stateAfterFailure, dsEdit) << "what the action changed remains";
    EXPECT_TRUE(loopWentOn);
    ASSERT_EQ(boxes.requests().size(), 1);
    const MessageRequest& box = boxes.requests().front();
    EXPECT_EQ(box.title, TApplication::instance()->title());
    EXPECT_EQ(box.icon, MessageIcon::Error);
    EXPECT_TRUE(box.text.startsWith("Key violation")) << box.text.toStdString();
    EXPECT_EQ(fileBytes("Robe.db"), before);
    EXPECT_EQ(Form1, nullptr);
}

// A record among the first ones read at the open whose value overflows: the window still opens,
// and once it is shown the error box tells of the overflow; the loop goes on and nothing stored
// changes. The grid answers the open by asking for another number of rows, which must not lose
// the error.
TEST_F(ProgramTest, AnOverflowWhileTheFirstRecordsAreReadIsShownOnceTheWindowIsShown)
{
    test::MakeGoodsTable(folder_.path(), {{1, "A", "kg", 2.0, 3.0},
                                         {2, "Ogromno", "kg", 1e200, 1e200},
                                         {3, "C", "kg", 4.0, 5.0}});
    const QByteArray before = fileBytes("Robe.db");
    bool shownWhenReported = false;
    ScopedMessageResponder boxes([&](const MessageRequest&) {
        shownWhenReported = Form1 && Form1->isVisible();
        return MessageButton::Ok;
    });
    int boxesWhileRunning = -1;
    bool overflowingValueNull = false;
    bool firstValueShown = false;
    int currentAfterMoving = 0;
    const int exitCode = runProgram([&] {
        TForm1& w = *Form1;
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.requests().isEmpty(); }, 5000));
        boxesWhileRunning = int(boxes.requests().size());
        firstValueShown = !w.Table1Vrednost->isNull() && w.Table1Vrednost->asFloat() == 6.0;
        {
            HeldRecordScope second(*w.Table1, 1);
            overflowingValueNull = w.Table1Vrednost->isNull();
        }
        w.Table1->moveBy(2); // the program goes on
        currentAfterMoving = w.Table1->findField(QStringLiteral("Sifra"))->asInteger();
        w.close();
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(boxesWhileRunning, 1);
    ASSERT_EQ(boxes.requests().size(), 1);
    const MessageRequest& box = boxes.requests().front();
    EXPECT_EQ(box.title, TApplication::instance()->title());
    EXPECT_EQ(box.icon, MessageIcon::Error);
    EXPECT_EQ(box.text, "Floating point overflow.");
    EXPECT_TRUE(shownWhenReported) << "the box came before the window was shown";
    EXPECT_TRUE(firstValueShown);
    EXPECT_TRUE(overflowingValueNull);
    EXPECT_EQ(currentAfterMoving, 3);
    EXPECT_EQ(fileBytes("Robe.db"), before);
}

// A control that stops a failure at its own handler: what the grid and the navigator do so that
// no failure unwinds through Qt's event delivery.
class GuardedButton : public QWidget {
protected:
    void mouseReleaseEvent(QMouseEvent*) override
    {
        GuardEvent([] { throw EDatabaseError(QStringLiteral("Table1: Dataset not in edit or insert mode")); });
        ++releases_;
    }

public:
    int releases_ = 0;
};

TEST(GuardedEventTest, AFailureStoppedAtAControlsHandlerIsShownInTheErrorBoxWithTheTitle)
{
    ScopedMessageResponder boxes;
    GuardedButton button;
    button.resize(40, 20);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(button.releases_, 2) << "the handler goes on after the guarded part";
    ASSERT_EQ(boxes.requests().size(), 2);
    EXPECT_EQ(boxes.requests()[0].title, TApplication::instance()->title());
    EXPECT_EQ(boxes.requests()[0].text, "Table1: Dataset not in edit or insert mode.");
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // A silent abort shows nothing.
    EXPECT_TRUE(GuardEvent([] {}));
    EXPECT_FALSE(GuardEvent([] { throw EAbort(); }));
    EXPECT_EQ(boxes.requests().size(), 2);
}

TEST_F(ProgramTest, ClosingWhileARecordIsEditedOrInsertedLeavesTheFileAsItWas)
{
    struct Case {
        const char* name;
        std::function<void(TForm1&)> change;
    };
    const Case cases[] = {
        {"edited", [](TForm1& w) {
             w.Table1->next();
             w.Table1->edit();
             w.Table1->findField(QStringLiteral("Naziv"))->setAsString(QStringLiteral("Promenjeno"));
             w.Table1Cena->setAsFloat(99.5);
         }},
        {"inserted", [](TForm1& w) {
             w.Table1->insert();
             w.Table1->findField(QStringLiteral("Sifra"))->setAsInteger(77);
             w.Table1->findField(QStringLiteral("Naziv"))->setAsString(QStringLiteral("Novo"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder_.file("Robe.db"));
        std::filesystem::remove(folder_.file("Robe.px"));
        test::MakeGoodsTable(folder_.path(), test::NumberedGoods(3));
        const QByteArray table = fileBytes("Robe.db");
        const QByteArray index = fileBytes("Robe.px");
        ScopedMessageResponder boxes;
        bool changed = false;
        const int exitCode = runProgram([&] {
            c.change(*Form1);
            changed = Form1->Table1->modified();
            Form1->close(); // asks nothing
        });
        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(changed);
        EXPECT_TRUE(boxes.requests().isEmpty());
        EXPECT_EQ(fileBytes("Robe.db"), table);
        EXPECT_EQ(fileBytes("Robe.px"), index);
        EXPECT_EQ(test::StoredCodes(folder_.path()), (std::vector<int>{1, 2, 3}));
    }
}

TEST_F(ProgramTest, TheProgramRunsOnTheDemoTableAndEndsWithExitCode0AtTheSessionsEnd)
{
    QProcess tool;
    tool.start(QStringLiteral(VELKARO_TABLE_TOOL), {"demo", "Robe.db"});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0);
    const QByteArray before = fileBytes("Robe.db");

    QProcess program;
    program.setWorkingDirectory(QString::fromStdString(folder_.path()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(VELKARO_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    // Still running after a while: the start-up did not fail (a failure would leave the
    // program waiting in its fatal error box, or ended).
    EXPECT_FALSE(program.waitForFinished(3000)) << program.readAll().toStdString();
    ASSERT_EQ(program.state(), QProcess::Running);
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    EXPECT_EQ(fileBytes("Robe.db"), before);
}

TEST_F(ProgramTest, TheSessionsEndEndsAWaitOfTheStorageEngineDuringTheStart)
{
    test::MakeGoodsTable(folder_.path(), test::NumberedGoods(3));
    // Another program changes the table for longer than the engine waits for it.
    std::unique_ptr<storage::File> holder;
    ASSERT_EQ(storage::ThePosixFileSystem().open(folder_.file("Robe.db"), storage::OpenFor::ReadingAndWriting, holder), 0);
    ASSERT_EQ(holder->lock(storage::LockKind::Exclusive, storage::TableLockOffset, 1, false), 0);

    ScopedMessageResponder boxes;
    const pthread_t mainThread = ::pthread_self();
    std::thread session([mainThread] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::pthread_kill(mainThread, SIGTERM);
    });
    EXPECT_EQ(runProgram(), 1);
    session.join();
    storage::WithdrawStopRequest();
    ASSERT_EQ(boxes.requests().size(), 1);
    const QString text = boxes.requests().front().text;
    const std::string_view interrupted = storage::ResultText(storage::Result::Interrupted);
    EXPECT_TRUE(text.contains(QString::fromUtf8(interrupted.data(), qsizetype(interrupted.size()))))
        << text.toStdString();
}

TEST_F(ProgramTest, ATableFileThatIsNoRegularFileGivesTheFatalErrorBoxAndExitCode1)
{
    struct Case {
        const char* name;
        const char* file; // the odd file
        bool pipe;        // else a link to /dev/zero
    };
    const Case cases[] = {
        {"the table file a pipe", "Robe.db", true},
        {"the table file a link to /dev/zero", "Robe.db", false},
        {"the journal a pipe", "Robe.db-journal", true},
        {"the index file a pipe", "Robe.px", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"Robe.db", "Robe.px", "Robe.db-journal"})
            std::filesystem::remove(folder_.file(name));
        QProcess tool;
        tool.start(QStringLiteral(VELKARO_TABLE_TOOL), {"demo", "Robe.db"});
        ASSERT_TRUE(tool.waitForFinished(60000));
        ASSERT_EQ(tool.exitCode(), 0);
        const std::string odd = folder_.file(c.file);
        std::filesystem::remove(odd);
        if (c.pipe)
            ASSERT_EQ(::mkfifo(odd.c_str(), 0644), 0);
        else
            std::filesystem::create_symlink("/dev/zero", odd);

        QProcess program;
        program.setWorkingDirectory(QString::fromStdString(folder_.path()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(VELKARO_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(30000));
        // The start failed: the program waits in its fatal error box, which the session's end
        // answers; it must not be stuck in the open, where the session's end cannot reach it.
        EXPECT_FALSE(program.waitForFinished(3000)) << program.readAll().toStdString();
        ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(20000);
        if (!ended) {
            program.kill();
            program.waitForFinished(30000);
        }
        EXPECT_TRUE(ended) << "the program did not end at the session's end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1) << program.readAll().toStdString();
    }
}

} // namespace
} // namespace velkaro
