// The output writer as a QIODevice, for the Qt writers that take one
// (QPdfWriter, QSvgGenerator): every byte they write goes through the
// writer's checked writes, so a full disk fails the file instead of
// leaving a short one.
#pragma once

#include "OutputWriter.h"

#include <QIODevice>

class CQtOutputDevice : public QIODevice {
public:
    explicit CQtOutputDevice(COutputFile& out) : m_out(out) { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* pData, qint64 nBytes) override {
        if (nBytes < 0 || !m_out.Write(pData, static_cast<size_t>(nBytes))) {
            setErrorString(QString::fromStdString(m_out.GetError()));
            return -1;
        }
        return nBytes;
    }

private:
    COutputFile& m_out;
};
