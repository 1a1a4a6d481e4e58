// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/WindowSetup.h"

#include "platform/curl/CurlHttpRequest.h"
#include "platform/qt/QtEventPump.h"
#include "platform/ResponsiveHttpRequest.h"
#include "test_window/BusyCursorPump.h"
#include "test_window/ErrorReporter.h"

#include <QFile>
#include <QListView>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace quenlar::bench {
namespace {

// The first report prints the program name and the message to stderr and ends the process with
// status 1.
class PrintingReporter final : public ErrorReporter {
public:
    explicit PrintingReporter(const char* program)
        : m_program(program)
    {
    }

    void report(const QString& message) override
    {
        std::fprintf(stderr, "%s: %s\n", m_program.c_str(), qPrintable(message));
        // std::exit unwinds no stack, so the window and other locals of the caller are not
        // destroyed.
        std::exit(1);
    }

private:
    std::string m_program;
};

} // namespace

// name, url and data go into the XML as they stand, with no escaping.
bool writeLineCatalogue(const QString& path, const QString& name, const QString& url,
                        const QString& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Put together, not with arg(): the reader's delimiter is %0A.
    const QString xml =
        QStringLiteral("<c><collection><service name=\"") + name +
        QStringLiteral("\"><description/>\n<request type=\"get\" async=\"false\">") + url +
        QStringLiteral("</request>\n<data>") + data + QStringLiteral(R"(</data>
<limits><amount min="1" max="10000"/><number min="0" max="255"/></limits>
<reader><begin>0</begin><end>0</end><replace/><delimiter>%0A</delimiter><method>1</method><trim/></reader>
</service></collection></c>)");
    // true only when the whole UTF-8 text was written; a short write or the -1 of a failed write
    // gives false.
    return file.write(xml.toUtf8()) == xml.toUtf8().size();
}

std::unique_ptr<frmMain> shownWindow(const QString& folder, const char* program)
{
    // One pump serves both the request factory and the window, so background requests and the
    // window's busy cursor share it.
    auto pump = std::make_shared<BusyCursorPump>(std::make_shared<QtEventPump>());
    auto form = std::make_unique<frmMain>(
        FormEnvironment{folder, std::make_shared<PrintingReporter>(program),
                        responsiveRequestFactory(curlRequestFactory(), pump), pump});
    // The catalogue is loaded before the window is shown.
    form->Form_Load();
    form->show();
    return form;
}

NumberListModel* listedNumbers(const frmMain& form)
{
    // The list view's model is cast to NumberListModel without a check.
    return static_cast<NumberListModel*>(form.findChild<QListView*>("lstNumbers")->model());
}

int runReportingErrors(const char* program, int (*run)(int, char**), int argc, char** argv)
{
    // Only std::exception and its subclasses are caught; any other exception leaves this function.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
}

} // namespace quenlar::bench
