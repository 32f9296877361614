// Shared entry point of the test programs: puts Qt on the offscreen platform before any
// application object exists, then runs GoogleTest. The window tests draw with the font faces
// the program registers at start (its application object does it itself); a child process
// started with VELKARO_TEST_WITHOUT_FONT_FACES=1 sees the system's fonts alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#if defined(VELKARO_TEST_APP)
#include "app/application.h"
#elif defined(VELKARO_TEST_GUI)
#include "ui/font_faces.h"

#include <QApplication>
#elif defined(VELKARO_TEST_CORE)
#include <QCoreApplication>
#endif

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        mkdir("/tmp/velkaro-test-runtime", 0700);
        setenv("XDG_RUNTIME_DIR", "/tmp/velkaro-test-runtime", 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
#if defined(VELKARO_TEST_APP)
    velkaro::TApplication app(argc, argv); // the application shell's tests need the real one
#elif defined(VELKARO_TEST_GUI)
    QApplication app(argc, argv);
    if (!std::getenv("VELKARO_TEST_WITHOUT_FONT_FACES"))
        velkaro::RegisterInstalledFontFaces();
#elif defined(VELKARO_TEST_CORE)
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
