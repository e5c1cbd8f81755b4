// The project document's MIME type as the installed package declares it. A binary of its own:
// the MIME database is read once per process, so the package must be installed into a
// private data folder before anything asks the database.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <Documents/DocumentType.h>

namespace pelmora {
namespace {

TEST(DocumentType, InstalledPackageMapsTheExtensionToTheDocumentType) {
    const QString updater = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (updater.isEmpty()) GTEST_SKIP() << "update-mime-database is not installed";

    QTemporaryDir data;
    const QString packages = data.filePath(QStringLiteral("mime/packages"));
    ASSERT_TRUE(QDir().mkpath(packages));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELMORA_SOURCE_DIR "/App/Resources/org.pelmora.Pelmora-bestand.xml"),
                            packages + QStringLiteral("/org.pelmora.Pelmora-bestand.xml")));
    ASSERT_EQ(QProcess::execute(updater, {data.filePath(QStringLiteral("mime"))}), 0);
    qputenv("XDG_DATA_HOME", data.path().toUtf8());

    EXPECT_EQ(DocumentType::name(), QStringLiteral("application/x-org.pelmora.bestand"));
    const QMimeDatabase database;
    const QMimeType byFile = database.mimeTypeForFile(QStringLiteral("x.tessel"), QMimeDatabase::MatchExtension);
    EXPECT_EQ(byFile.name(), DocumentType::name());
    EXPECT_TRUE(byFile.inherits(QStringLiteral("application/octet-stream")));
    EXPECT_EQ(DocumentType::tesselBestand().name(), DocumentType::name());
    EXPECT_EQ(DocumentType::tesselBestand().preferredSuffix(), QStringLiteral("tessel"));
}

}  // namespace
}  // namespace pelmora
