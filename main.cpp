#include "random_source/Error.h"
#include "test_window/ErrorReporter.h"
#include "test_window/frmMain.h"

#include <QApplication>

#include <curl/curl.h>

int main(int argc, char** argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QApplication app(argc, argv);
    auto reporter = std::make_shared<quenlar::MessageBoxReporter>();
    int status = 0;
    {
        quenlar::frmMain window(quenlar::FormEnvironment{{}, reporter, {}, {}});
        reporter->setParent(&window);
        try {
            window.Form_Load();
        } catch (const quenlar::Error& e) {
            reporter->setParent(nullptr);
            reporter->report(e.report());
            status = 1;
        }
        if (status == 0) {
            window.show();
            status = QApplication::exec();
        }
    }
    // No curl_global_cleanup: a request worker that could not be stopped in time may
    // still be in a name lookup, and the process ends here anyway.
    return status;
}
