// Program entry: the window by default, the console batch mode with --batch.
#include "batchmain.h"
#include "qttranslation.h"
#include "rxprogappform.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The batch mode needs no display: it must run before any QApplication.
    if (IsBatchCommandLine(argc, argv))
        return RunBatch(argc, argv);

    QApplication app(argc, argv);
    QtTranslation::Install();
    TRXProgAppForm form; // creates the version dialog too
    form.show();
    return app.exec();
}
