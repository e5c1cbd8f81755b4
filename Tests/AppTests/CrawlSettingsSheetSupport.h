// A crawl settings sheet over fresh stores: clean preferences, an in-memory secret store,
// scripted file dialogs, and finders for the sheet's controls by their visible texts.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <CrawlSettings/CrawlProfileStore.h>
#include <CrawlSettings/CrawlSettingsEditor.h>
#include <CrawlSettings/CrawlSettingsHost.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <CrawlSettings/CrawlSettingsView.h>
#include <CrawlSettings/FormLoginSecretStore.h>
#include <ProblemRules/ProblemRuleStore.h>
#include "SettingsTestSupport.h"

namespace pelmora::testing {

// Builds the chain a crawl settings sheet needs: three stores over the scripted dialogs, a host
// over the stores, and the view over the host. The stores are created on first use, so a test can
// call setSettings() before open() and the sheet then starts from those values. Teardown takes the
// chain apart from the view downwards and only then gives the static secret store its earlier
// backend back. The finders report a missing widget as a test failure but still return null, so a
// caller that dereferences the result must expect that.
class CrawlSettingsSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearPreferences();
        previousBackend = FormLoginSecretStore::backend();
        FormLoginSecretStore::setBackend(secrets);
    }
    void TearDown() override {
        // Users go before what they use: the view was built over the host, and the host over the
        // three stores. The backend is restored last, so anything these destructors do with
        // secrets still meets the in-memory one.
        view.reset();
        host.reset();
        profiles.reset();
        rules.reset();
        store.reset();
        FormLoginSecretStore::setBackend(previousBackend);
    }

    // The stores as a window creates them, then the sheet over them.
    CrawlSettingsView& open() {
        // Existing stores are kept, so a second open() replaces only the view and shows the same
        // settings.
        if (!store) makeStores();
        view = std::make_unique<CrawlSettingsView>(*host, dialogs);
        return *view;
    }
    void makeStores() {
        store = std::make_unique<CrawlSettingsStore>(dialogs);
        profiles = std::make_unique<CrawlProfileStore>(dialogs);
        rules = std::make_unique<ProblemRuleStore>(dialogs);
        // The host is given the objects themselves, so all three stores must exist first, and
        // replacing one later would leave the host with a dead reference.
        host = std::make_unique<CrawlSettingsStoresHost>(*store, *profiles, *rules);
    }
    // The callback edits a copy, which then replaces the store's settings as a whole and is
    // persisted.
    void setSettings(const std::function<void(CrawlSettings&)>& change) {
        if (!store) makeStores();
        CrawlSettings s = store->settings();
        change(s);
        store->setSettings(s);
        store->persist();
    }
    // Dereferences the store, so call open(), makeStores() or setSettings() first.
    const CrawlSettings& settings() const { return store->settings(); }

    // The first widget of type W inside `root` whose text is `text`.
    template <class W>
    static W* withText(QWidget* root, const QString& text) {
        // The search covers all descendants but not `root` itself. The match is exact, so a
        // mnemonic "&" in a button's text has to be part of `text`.
        for (W* w : root->findChildren<W*>()) {
            if (w->text() == text) return w;
        }
        ADD_FAILURE() << "no widget with text " << text.toStdString();
        return nullptr;
    }
    template <class W>
    static W* named(QWidget* root, const QString& name) {
        W* w = root->findChild<W*>(name);
        if (w == nullptr) ADD_FAILURE() << "no widget named " << name.toStdString();
        return w;
    }
    // Labels inside `root` that are not hidden, their texts in order of creation.
    static QStringList shownTexts(QWidget* root) {
        QStringList out;
        for (QLabel* label : root->findChildren<QLabel*>()) {
            // isVisibleTo() asks whether the label would show if `root` were shown, so this works
            // on a sheet that was never put on screen. A label inside a hidden container is left
            // out too.
            if (label->isVisibleTo(root) && !label->text().isEmpty()) out.push_back(label->text());
        }
        return out;
    }
    // Gives the page behind the tab title, for use as `root` in the finders. It needs an open
    // view.
    QWidget* tab(const QString& title) {
        QTabWidget* tabs = view->tabs();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == title) return tabs->widget(i);
        }
        ADD_FAILURE() << "no tab " << title.toStdString();
        return nullptr;
    }

    // Declared ahead of the stores and the view that receive it, so it is destroyed after them.
    ScriptedDialogs dialogs;
    std::shared_ptr<InMemorySecretBackend> secrets = std::make_shared<InMemorySecretBackend>();
    std::shared_ptr<SecretBackend> previousBackend;
    std::unique_ptr<CrawlSettingsStore> store;
    std::unique_ptr<CrawlProfileStore> profiles;
    std::unique_ptr<ProblemRuleStore> rules;
    std::unique_ptr<CrawlSettingsStoresHost> host;
    std::unique_ptr<CrawlSettingsView> view;
};

}  // namespace pelmora::testing
