// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/SaveWhole.h"

#include <QByteArray>
#include <QSaveFile>

namespace quenlar {

namespace {

// A write that is cut short says nothing about why; the next one fails with the reason.
bool writeAll(QIODevice& device, const QByteArray& bytes)
{
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = device.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

bool saveWhole(QSaveFile& file, const QByteArray& bytes)
{
    // The flush comes before commit(), which closes the file, and closing forgets why a write
    // failed.
    return file.open(QIODevice::WriteOnly) && writeAll(file, bytes) && file.flush() &&
           file.commit();
}

} // namespace quenlar
