// Shared pieces of the settings-store and profile-store tests: dialogs answered from a script,
// a private folder for exported files, and a clean preference file per test.
#pragma once

#include <QDir>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <deque>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <Common/FileDialogs.h>

namespace pelmora::testing {

// Answers each dialog with the next scripted path (nothing: cancelled) and records what it was
// asked.
class ScriptedDialogs final : public FileDialogs {
public:
    struct Asked {
        QString kind;  // "save", "append", "open", "folder"
        QString title;
        QString proposedName;  // or the confirming label of a folder dialog
        QStringList filters;
        QString message;  // shown above the file view; empty: none
    };

    std::deque<std::optional<QString>> answers;
    std::vector<Asked> asked;

    std::optional<QString> saveFile(const QString& title, const QString& proposedName,
                                    const QStringList& nameFilters, const QString& message = {}) override {
        asked.push_back({QStringLiteral("save"), title, proposedName, nameFilters, message});
        return next();
    }
    std::optional<QString> saveFileToAppend(const QString& title, const QString& proposedName,
                                            const QStringList& nameFilters) override {
        asked.push_back({QStringLiteral("append"), title, proposedName, nameFilters, {}});
        return next();
    }
    std::optional<QString> openFile(const QString& title, const QStringList& nameFilters,
                                    const QString& message = {}) override {
        asked.push_back({QStringLiteral("open"), title, {}, nameFilters, message});
        return next();
    }
    std::optional<QString> chooseFolder(const QString& title) override {
        asked.push_back({QStringLiteral("folder"), title, {}, {}, {}});
        return next();
    }
    std::optional<QString> chooseTargetFolder(const QString& title, const QString& acceptLabel) override {
        asked.push_back({QStringLiteral("folder"), title, acceptLabel, {}, {}});
        return next();
    }

private:
    std::optional<QString> next() {
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

inline void clearPreferences() {
    QSettings settings;
    settings.clear();
    settings.sync();
}

inline QSettings preferences() {
    return QSettings();
}

inline std::string readFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const QString& path, const std::string& bytes) {
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

// Every key of the preference file that starts with `prefix`.
inline QStringList keysStartingWith(const QString& prefix) {
    QStringList out;
    for (const QString& key : preferences().allKeys()) {
        if (key.startsWith(prefix)) {
            out.push_back(key);
        }
    }
    return out;
}

}  // namespace pelmora::testing
