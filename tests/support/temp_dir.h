#pragma once

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace velorin::test {

// A fixture with a fresh folder that is removed after the test.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString tempPath(const QString &name) const { return m_dir.filePath(name); }
    QString tempDir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace velorin::test
