// SPDX-License-Identifier: GPL-3.0-or-later
// Lists 32,767 numbers in the window and shows it, for a peak-memory reading with
// /usr/bin/time -v.
#include "test_window/ErrorReporter.h"
#include "test_window/frmMain.h"
#include "tests/support/FakeHttpRequest.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace quenlar;

namespace {
class PrintingReporter final : public ErrorReporter {
public:
    void report(const QString& message) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QFile file(dir.filePath("Services.xml"));
    file.open(QIODevice::WriteOnly);
    file.write(R"(<c><collection><service name="memory"><description/>
<request type="get" async="false">http://127.0.0.1:1/</request><data/>
<limits><amount min="1" max="10000"/><number min="0" max="255"/></limits>
<reader><begin>0</begin><end>0</end><replace/><delimiter>%0A</delimiter><method>1</method><trim/></reader>
</service></collection></c>)");
    file.close();
    QString reply;
    for (int i = 0; i < 10000; ++i)
        reply += QString::number((i * 7919) % 256) + u'\n';
    frmMain form({dir.path(),
                  std::make_shared<PrintingReporter>(),
                  [&] {
                      auto r = std::make_shared<test::FakeHttpRequest>();
                      r->text = reply;
                      return r;
                  },
                  {}});
    form.Form_Load();
    form.show();
    form.cmdUpdate_Click();
    for (int i = 0; i < 32767; ++i)
        form.tmrPrint_Timer();
    QApplication::processEvents();
    std::printf("listed 32767 numbers\n");
    return 0;
}
