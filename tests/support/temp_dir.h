#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace velorin::test {

// A fixture with a fresh folder that is removed after the test.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString tempPath(const QString &name) const { return m_dir.filePath(name); }
    QString tempDir() const { return m_dir.path(); }
    // Writes `bytes` to the file `name` of the folder; answers its path.
    QString writeTempFile(const QString &name, const QByteArray &bytes) const {
        QFile file(tempPath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

private:
    QTemporaryDir m_dir;
};

} // namespace velorin::test
