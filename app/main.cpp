// The program's entry: the start-up steps through the application object. The storage
// engine belongs to main and is stopped at the very end, after the window and its table are
// gone; it starts when the goods table first opens.
#include "app/application.h"
#include "data/storage/native_engine.h"
#include "ui/form1.h"

int main(int argc, char** argv)
{
    velkaro::TApplication application(argc, argv);
    velkaro::storage::NativeEngine engine;
    application.addFinalization([&engine] { engine.stop(); });
    return application.execute<velkaro::TForm1>(
        velkaro::Form1, [&engine](velkaro::TApplication&) { return new velkaro::TForm1(engine); });
}
