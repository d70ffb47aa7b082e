/*
 * Tests a package that serves resources from an ordered list of places, either folders or zip
 * archives, and the package manager's loading of such packages' Python plugins. Archives are
 * written through the embedded interpreter's zipfile module. Before each test calls start, the
 * LoadedPackages fixture lays out one package folder under the live folder and one archive under
 * the default folder. Plugins run on the manager's worker threads, so the waiting helpers re-read
 * the collected log records and sleep on the event that the log listener signals. The last tests
 * load the calculator and desktop-applications examples from the documentation folder and check
 * what reaches the catalog, the clipboard and the file system.
 */
#include <boost/python.hpp>

#include "packages/PackageExternal.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogResults.h"
#include "core/Event.h"
#include "core/Logger.h"
#include "core/SysClipboard.h"
#include "packages/PackageManager.h"
#include "platform/Environment.h"
#include "python/GilLock.h"
#include "python/PythonBuiltins.h"
#include "tests/packages/PackageFakes.h"
#include "tests/packages/PythonEnvironment.h"
#include "tests/support/LogRecords.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bp = boost::python;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// Converts UTF-8 text to the program's wide string; every narrow literal and path in these tests
// is widened through here.
wstr wide(const std::string& text) {
    return wstr::fromUtf8(text.c_str());
}

// Widens the path's narrow native string form, so a path and a plain string convert the same way.
wstr wide(const std::filesystem::path& path) {
    return wide(path.string());
}

// parseFullName fills the package part of a "Package.Class" name and returns the plugin id. Only
// the id is kept, so idOf(L"Folded.Alpha") can be compared with manager lookups and with an item's
// pluginId.
uint64_t idOf(const wstr& fullName) {
    wstr packageName;
    return Plugin::parseFullName(fullName, packageName);
}

// A zip archive of the files, written with Python's zipfile.
void writeArchive(const std::filesystem::path& path,
                  const std::vector<std::pair<std::string, std::string>>& files) {
    // The interpreter must be usable before the GIL is taken and any Python object is built below.
    qvtest::requirePython();
    GilLock gil;
    bp::dict names;
    bp::list entries;
    // Each content goes in as a bytes object, so writestr stores the exact bytes; a str would be
    // encoded first. The handle takes over the new reference that PyBytes_FromStringAndSize
    // returns, so the tuple owns it.
    for (const auto& [name, content] : files)
        entries.append(bp::make_tuple(name, bp::object(bp::handle<>(PyBytes_FromStringAndSize(
                                                content.data(), Py_ssize_t(content.size()))))));
    names["path"] = path.string();
    names["entries"] = entries;
    // makedirs lets the archive land in a folder that does not exist yet, such as the default
    // packages folder; exist_ok accepts one that does. Entry names are written as given,
    // backslashes included.
    bp::exec("import os, zipfile\n"
             "os.makedirs(os.path.dirname(path), exist_ok=True)\n"
             "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as archive:\n"
             "    for name, content in entries:\n"
             "        archive.writestr(name, content)\n",
             names);
}

// --- Layers -------------------------------------------------------------------

class Layers : public ::testing::Test {
protected:
    // Two places in order: the "early" folder, then "late.zip". Both hold a shared text file under
    // names that differ only in case. The archive also holds a name written with a backslash,
    // which the listing tests expect back with a forward slash.
    Layers() {
        folder_.write("early/Shared.txt", "early");
        folder_.write("early/only-early.txt", "early only");
        writeArchive(folder_.path() / "late.zip",
                     {{"shared.txt", "late"}, {"sub/deep.txt", "deep"}, {"sub\\win.txt", "win"}});
        // create gets a name, revision 1 and the places. It yields null when the package cannot be
        // made, so the first test checks it before use.
        package_ = PackageExternal::create(
            L"Layered", 1, {wide(folder_.path() / "early"), wide(folder_.path() / "late.zip")});
    }

    // Declared before package_, so by the language's reverse order of destruction the package is
    // destroyed before this folder and its files are removed.
    qvtest::TempDir folder_;
    std::shared_ptr<PackageExternal> package_;
};

TEST_F(Layers, LaterLayerShadowsTheEarlierOne) {
    // The spelling returned is that of the latest place holding the name: the archive's
    // "shared.txt" wins over the folder's "Shared.txt", and the lookup ignores case.
    ASSERT_TRUE(package_);
    EXPECT_EQ(package_->findResource(L"SHARED.TXT", false), L"shared.txt");
    EXPECT_EQ(package_->findResource(L"only-early.txt"), L"only-early.txt");
    EXPECT_EQ(package_->findResource(L"missing.txt", false), L"");
    // The second argument is a size limit in bytes and the third picks the place. -1 reads from
    // the latest place that has the file, here the archive's "late"; 0 reads from the first place,
    // the folder's "early".
    VDir::ReadResult read = package_->readResource(L"Shared.txt", 100, -1);
    EXPECT_EQ(read.status, VDir::ReadResult::Done);
    EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "late");
    read = package_->readResource(L"Shared.txt", 100, 0);
    EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "early");
    // The archive's content is 4 bytes, over the limit of 3, so the status is TooLarge.
    EXPECT_EQ(package_->readResource(L"shared.txt", 3, -1).status, VDir::ReadResult::TooLarge);
    // Only places 0 and 1 exist, so place 5 holds no such file.
    EXPECT_EQ(package_->readResource(L"shared.txt", 100, 5).status, VDir::ReadResult::NoSuchFile);
}

TEST_F(Layers, ListsEachNameOnceLatestLayerFirst) {
    // Without recursion only top-level names come back. shared.txt comes once although both places
    // hold it, and the order is latest place first: the archive's name, then the folder-only one.
    EXPECT_THAT(package_->findResources(L"*.txt", false, false),
                ElementsAre(L"shared.txt", L"only-early.txt"));
    // With recursion the archive's sub-entries appear too, and the entry written as "sub\win.txt"
    // is listed as "sub/win.txt".
    EXPECT_THAT(
        package_->findResources(L"*.txt", true, false),
        UnorderedElementsAre(L"shared.txt", L"sub/deep.txt", L"sub/win.txt", L"only-early.txt"));
    // With true the count matches the places that hold the name: 2 for shared.txt, 1 for
    // only-early.txt. With false, only-early.txt still gets 2 entries, one per place.
    EXPECT_EQ(package_->resourceInfo(L"shared.txt", true).size(), 2u);
    EXPECT_EQ(package_->resourceInfo(L"only-early.txt", true).size(), 1u);
    EXPECT_EQ(package_->resourceInfo(L"only-early.txt", false).size(), 2u);
}

// A pattern with a folder lists what "*" lists below that folder; what is
// not a regular file (a FIFO) is neither listed nor found, as it cannot be
// loaded either.
TEST_F(Layers, FolderPatternsAndOnlyRegularFiles) {
    // These files are added to the early folder after the package was created, and the rows below
    // find them, so folder places are read at lookup time.
    folder_.write("early/lib/a.py", "a");
    folder_.write("early/lib/deep/b.py", "b");
    // A FIFO with a .txt name: "*" and "*.txt" match it by name, yet it must be absent from every
    // result.
    ASSERT_EQ(mkfifo((folder_.path() / "early/pipe.txt").c_str(), 0600), 0);
    struct Row {
        const wchar_t* pattern;
        bool recursive;
        std::vector<wstr> names;
    } rows[] = {
        {L"lib/*", true, {L"lib/a.py", L"lib/deep/b.py"}},
        {L"lib/*", false, {L"lib/a.py"}},
        {L"LIB/*.PY", true, {L"lib/a.py", L"lib/deep/b.py"}},
        {L"sub/*", true, {L"sub/deep.txt", L"sub/win.txt"}},
        {L"*/deep*", true, {L"lib/deep/b.py", L"sub/deep.txt"}},
        {L"*",
         true,
         {L"lib/a.py", L"lib/deep/b.py", L"only-early.txt", L"shared.txt", L"sub/deep.txt",
          L"sub/win.txt"}},
    };
    for (const Row& row : rows) {
        std::vector<wstr> names = package_->findResources(row.pattern, row.recursive, false);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, row.names) << wstr::toUtf8(row.pattern) << " " << row.recursive;
    }
    // The FIFO is refused by name lookup as well as by listing.
    EXPECT_EQ(package_->findResource(L"pipe.txt", false), L"");
    // A case-insensitive lookup of a nested path returns the stored spelling.
    EXPECT_EQ(package_->findResource(L"lib/deep/B.py", false), L"lib/deep/b.py");
}

TEST(PackageExternal, PlacesThatDoNotOpen) {
    qvtest::TempDir folder;
    // A file with the package extension that is not a zip archive; "gone" below is a place that
    // does not exist.
    folder.write("broken.quorvalent-package", "not a zip archive");
    qvtest::LogRecords records;
    const wstr broken = wide(folder.path() / "broken.quorvalent-package");
    // Neither place opens, so creation fails. Only the unreadable archive draws the warning that
    // is counted below.
    EXPECT_FALSE(PackageExternal::create(L"broken", 1, {broken, wide(folder.path() / "gone")}));
    EXPECT_EQ(records
                  .matching(Logger::Warning,
                            L"Failed to load/read what appears to be a package file: " + broken)
                  .size(),
              1u);
    // With the containing folder as a second place, creation succeeds even though the archive
    // place still fails.
    EXPECT_TRUE(PackageExternal::create(L"broken", 1, {broken, wide(folder.path())}));
}

TEST(PackageExternal, ModuleNames) {
    // The module name is the package name followed by the resource path, with the extension
    // dropped whatever its case and each "/" turned into ".": "sub/Tool.PY" becomes
    // "Pack.sub.Tool".
    EXPECT_EQ(PackageExternal::moduleName(L"Pack", L"finder.py"), L"Pack.finder");
    EXPECT_EQ(PackageExternal::moduleName(L"Pack", L"sub/Tool.PY"), L"Pack.sub.Tool");
}

// --- Packages loaded by the package manager -------------------------------------

// The plugins of the sample packages: they read their package's settings and
// resources when they start, hand in items and an action, and log what they
// receive.
constexpr const char* alphaScript = R"(import quorvalent
import quorvalent_api as api

def say(text):
    api.log('', 0, 1, text)

class Alpha(quorvalent.Plugin):
    def on_start(self):
        handle = api.settings_load(None)
        say('start %s %s' % (self.full_name(), api.settings_get(handle, 'main', 'greeting')))
        try:
            self.load_binary_resource('big.bin')
        except IOError as e:
            say('big %s: %s' % (self.full_name(), e))
        say('text %s: %s' % (self.full_name(), self.load_text_resource('notes.txt')))

    def on_catalog(self):
        item = api.CatalogItem(self, 30, 'Sample Zebra ' + self.package_name(), 'a sample',
                               'zebra-' + self.package_name(), 1, False, 0, 0, 'bag')
        self.set_catalog([item])
        self.set_actions(30, [api.CatalogAction(self.id(), 'shout', 'Shout', '', ''),
                              api.CatalogAction(self.id(), 'fail', 'Fail', '', ''),
                              api.CatalogAction(self.id(), 'decline', 'Decline', '', '')])
        say('catalog ' + self.full_name())

    def on_execute(self, item, action):
        if action.name() == 'fail':
            raise RuntimeError('cannot do that')
        say('execute %s %s %s' % (self.full_name(), item.label(), action.name()))
        if action.name() == 'decline':
            return False
)";

// Beta defines no handler methods, so each message to it passes without effect and without a log
// entry.
constexpr const char* betaScript = R"(import quorvalent
class Beta(quorvalent.Plugin):
    pass
)";

constexpr const char* brokenScript = "raise RuntimeError('broken sample')\n";

// One byte more than the 16777216-byte limit named in the expected error text, so Alpha's
// load_binary_resource raises IOError and logs the "big" line.
const std::string bigResource(16777217, 'x');

class LoadedPackages : public ::testing::Test {
protected:
    // The same five files go into the "Folded" folder package and into the "Archived" archive;
    // only the settings file differs, and its greeting tells which copy was read. writePackageFile
    // puts Folded under live_, as the broken script's traceback path shows.
    LoadedPackages() {
        qvtest::requirePython();
        // Every new log record signals logged_, which logged and loggedStartingWith sleep on.
        Logger::addListener(logged_.handle());
        live_ = app_->root().path() / "live";
        // The live folder goes on the module search path before any package is loaded.
        addToModulePath(live_.string());
        for (const char* file : {"alpha.py", "beta.py", "broken.py", "notes.txt", "big.bin"})
            files_.emplace_back(file, content(file));
        for (const auto& [file, text] : files_)
            app_->writePackageFile("Folded", file, text);
        app_->writePackageFile("Folded", "folded.ini", "[main]\ngreeting = from the folder\n");
        // A copy, so files_ keeps only the shared files and only the archive gets archived.ini.
        auto files = files_;
        files.emplace_back("archived.ini", "[main]\ngreeting = from the archive\n");
        // The archive lies under the root's default folder, a place apart from live_.
        writeArchive(app_->root().path() / "default" / "Archived.quorvalent-package", files);
    }

    // The manager is stopped before the app lets go of it and before the listeners and the module
    // path are removed. Tests that never call start leave manager_ null, hence the check.
    ~LoadedPackages() override {
        if (manager_)
            manager_->stop();
        app_->setManager(nullptr);
        Logger::clearListeners();
        removeFromModulePath(live_.string());
    }

    // Any file name not listed, which here means only big.bin, gets the oversized resource.
    static std::string content(const std::string& file) {
        if (file == "alpha.py")
            return alphaScript;
        if (file == "beta.py")
            return betaScript;
        if (file == "broken.py")
            return brokenScript;
        if (file == "notes.txt")
            return "\xEF\xBB\xBFnotes \xC3\xA9";
        return bigResource;
    }

    // The program puts the live packages folder on the module search path.
    static void addToModulePath(const std::string& folder) {
        // sys.path is a Python list, so the GIL is held. Index 0 puts the live folder ahead of
        // every other entry, so a package's module names resolve there first.
        GilLock gil;
        bp::import("sys").attr("path").attr("insert")(0, folder);
    }
    static void removeFromModulePath(const std::string& folder) {
        GilLock gil;
        // list.remove drops the first equal entry, the one inserted by addToModulePath.
        bp::import("sys").attr("path").attr("remove")(folder);
    }

    void start() {
        // For each package it finds, the manager hands this factory a name, a revision and the
        // list of places. The terminate hook interrupts a thread's Python code; the stuck-plugin
        // test depends on it.
        PackageManager::Options options;
        options.packageFactory = [](const wstr& name, uint64_t revision,
                                    const std::vector<wstr>& places) {
            return PackageExternal::create(name, revision, places);
        };
        options.terminateHook = &PythonBuiltins::interruptThread;
        manager_ = std::make_shared<PackageManager>(std::move(options));
        // The app is given the manager before the manager starts loading packages; the destructor
        // clears it again.
        app_->setManager(manager_);
        manager_->start();
    }

    // Waits, on the log's new-record signal, until the log holds the text
    // `times` times.
    bool logged(const wstr& text, std::size_t times = 1) {
        // All records are counted afresh on each pass, so a message logged before the call also
        // counts. For example, with times 2 it returns once two records equal the text, as a
        // second load's catalog line needs. At the deadline it returns false and leaves the
        // assertion to the caller.
        const auto deadline = std::chrono::steady_clock::now() + qvtest::waitLimit;
        while (true) {
            std::size_t seen = 0;
            for (const auto& item : records_.all())
                seen += item->message == text;
            if (seen >= times)
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            // Sleeps at most the time left; a new record wakes it early to count again.
            logged_.wait(uint32_t(left.count()));
        }
    }

    // Waits like logged for a record that starts with the text.
    bool loggedStartingWith(const wstr& prefix) {
        const auto deadline = std::chrono::steady_clock::now() + qvtest::waitLimit;
        while (true) {
            for (const auto& item : records_.all()) {
                if (item->message.starts_with(prefix))
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            logged_.wait(uint32_t(left.count()));
        }
    }

    // The sample items the catalog finds for the text.
    std::vector<CatalogItemPtr> found(const wstr& text) {
        // Searches with no chosen item and keeps only labels that start with "Sample Zebra", so
        // other plugins' items never count.
        auto results = std::make_shared<CatalogResults>();
        app_->catalog()->search(results, text, nullptr);
        std::vector<CatalogItemPtr> items;
        for (const auto& result : results->list()) {
            if (result->item()->label().starts_with(L"Sample Zebra"))
                items.push_back(result->item());
        }
        return items;
    }

    qvtest::AppScope app_;
    // Holds every log record; tests read it through all and matching.
    qvtest::LogRecords records_;
    // Signalled on each new record through the listener handle registered in the constructor.
    Event logged_{true};
    // The live packages folder, kept so the destructor can remove it from sys.path.
    std::filesystem::path live_;
    // Pairs of file name and content that both sample packages share.
    std::vector<std::pair<std::string, std::string>> files_;
    // Null until start is called.
    std::shared_ptr<PackageManager> manager_;
};

// The same scripts in a folder and in an archive: both load in script order,
// start, read their settings and resources, fill the catalog, and a broken
// script leaves the others loaded.
TEST_F(LoadedPackages, FolderAndArchiveLoadStartAndFillTheCatalog) {
    start();
    for (const wchar_t* package : {L"Folded", L"Archived"}) {
        const wstr name = package;
        // The catalog line is awaited first, and a fatal failure names the package if it never
        // arrives; the checks below wait in turn for their own lines.
        ASSERT_TRUE(logged(L"catalog " + name + L".Alpha")) << wstr::toUtf8(name);
        EXPECT_TRUE(logged(L"start " + name + L".Alpha from the " +
                           (name == L"Folded" ? L"folder" : L"archive")));
        // The error text names the limit and the resource as package and path.
        EXPECT_TRUE(logged(L"big " + name +
                           L".Alpha: Resource size exceeds maximum limit of "
                           L"16777216 bytes: " +
                           name + L"/big.bin"));
        EXPECT_TRUE(logged(L"text " + name + L".Alpha: notes \u00e9"));
        // Only Alpha and Beta load, since broken.py fails. They come in script order, alpha.py
        // before beta.py, each as instance #1 of the first load.
        std::vector<wstr> loaded;
        for (const auto& item : records_.all()) {
            if (item->message.starts_with(L"Plugin loaded: " + name + L"."))
                loaded.push_back(item->message);
        }
        EXPECT_THAT(loaded, ElementsAre(L"Plugin loaded: " + name + L".Alpha (instance #1)",
                                        L"Plugin loaded: " + name + L".Beta (instance #1)"));
    }
    // Each Alpha adds one item labelled with its own package name, so the search finds exactly
    // two.
    std::vector<wstr> labels;
    for (const CatalogItemPtr& item : found(L"sample zebra"))
        labels.push_back(item->label());
    EXPECT_THAT(labels, UnorderedElementsAre(L"Sample Zebra Folded", L"Sample Zebra Archived"));
    // The broken script is one error each, naming its file and line; Beta has
    // no message methods: its messages pass without a word.
    const std::map<wstr, std::string> brokenFiles = {
        {L"Folded", (live_ / "Folded/broken.py").string()},
        {L"Archived",
         (app_->root().path() / "default/Archived.quorvalent-package/broken.py").string()}};
    // For the archive, the traceback names the script as a path inside the archive file, as if the
    // archive were a folder.
    for (const auto& [package, file] : brokenFiles) {
        EXPECT_TRUE(loggedStartingWith(L"Error while loading Python script " + package +
                                       L"/broken.py: RuntimeError: broken sample\nTraceback "
                                       L"(most recent call last):\n  File \"" +
                                       wide(file) + L"\", line 1, in <module>"))
            << file;
    }
    // Every record at Warning or above must be an Error about broken.py, and there must be exactly
    // two, one per package. So neither Beta nor the refused oversized resource may produce
    // anything at that level.
    std::size_t errors = 0;
    for (const auto& item : records_.all()) {
        if (item->level < Logger::Warning)
            continue;
        EXPECT_EQ(item->level, Logger::Error) << wstr::toUtf8(item->message);
        EXPECT_NE(item->message.find(L"/broken.py: "), wstr::npos) << wstr::toUtf8(item->message);
        ++errors;
    }
    EXPECT_EQ(errors, 2u);
}

TEST_F(LoadedPackages, ExecuteReachesThePluginWithItemAndAction) {
    start();
    ASSERT_TRUE(logged(L"catalog Folded.Alpha"));
    const std::vector<CatalogItemPtr> items = found(L"sample zebra folded");
    ASSERT_FALSE(items.empty());
    const CatalogItemPtr item = items.front();
    std::vector<CatalogActionPtr> actions;
    // The catalog supplies the actions registered for the item's category; Alpha set three for
    // category 30.
    app_->catalog()->getItemActions(item, actions);
    std::map<wstr, CatalogActionPtr> byName;
    for (const auto& action : actions)
        byName[action->name()] = action;
    // byName is indexed with [] below, which would insert null for a missing name, so all three
    // names are checked first.
    ASSERT_TRUE(byName.count(L"shout") && byName.count(L"fail") && byName.count(L"decline"));
    // Only the action the plugin carried out is done: not the one that
    // raised, nor the one whose on_execute returned False.
    std::mutex mutex;
    std::vector<wstr> done;
    // Each message carries the item, the named action and a callback that records the action's
    // name. The callback can run on a worker thread, hence the mutex.
    auto execute = [&](const wchar_t* action) {
        return manager_->sendMessage(item->pluginId(), PluginMsg::kindExecute,
                                     PluginMsg::Data::execution(item, byName[action], [&, action] {
                                         std::lock_guard lock(mutex);
                                         done.push_back(action);
                                     }));
    };
    // queued only means the manager accepted the message; the plugin runs it later, so the log
    // line is awaited before the next message.
    EXPECT_EQ(execute(L"shout"), PluginMsg::Handover::queued);
    EXPECT_TRUE(logged(L"execute Folded.Alpha Sample Zebra Folded shout"));
    EXPECT_EQ(execute(L"fail"), PluginMsg::Handover::queued);
    EXPECT_TRUE(loggedStartingWith(L"Error from Folded.Alpha.on_execute: RuntimeError: "
                                   L"cannot do that\nTraceback (most recent call last):"));
    EXPECT_EQ(execute(L"decline"), PluginMsg::Handover::queued);
    EXPECT_TRUE(logged(L"execute Folded.Alpha Sample Zebra Folded decline"));
    // Waiting until no task is running or pending makes sure every callback that will run has run,
    // so done is complete when it is read.
    EXPECT_TRUE(qvtest::waitFor([&] {
        const auto counts = manager_->getTaskCounts();
        return counts.running + counts.pending == 0;
    }));
    std::lock_guard lock(mutex);
    // Only shout is here: fail raised an exception and decline returned False.
    EXPECT_EQ(done, std::vector<wstr>{L"shout"});
}

// A plugin that changes the item objects it gets and sends them back: the
// catalog's own objects stay as they were, and its count stays right through
// a replace, a removal and the items sent again.
constexpr const char* renamerScript = R"(import quorvalent
import quorvalent_api as api

class Renamer(quorvalent.Plugin):
    def fresh(self):
        return [api.CatalogItem(self, 30, 'Rename Me', '', 'rename-me', 1, False, 0, 0, ''),
                api.CatalogItem(self, 30, 'Other Thing', '', 'other-thing', 1, False, 0, 0, '')]

    def on_catalog(self):
        self.set_catalog(self.fresh())
        api.log('', 0, 1, 'renamer catalog')

    def on_suggest(self, text, chain):
        if text == 'rename':
            stored = chain[0]
            stored.set_label('Renamed')
            stored.set_args('changed')
            self.set_catalog([stored])
        elif text == 'remove':
            self.set_catalog([])
        else:
            self.set_catalog(self.fresh())
        api.log('', 0, 1, 'renamer ' + text)

    def on_execute(self, item, action):
        item.set_label('Executed')
        item.set_args('run')
        api.log('', 0, 1, 'renamer executed')
)";

TEST_F(LoadedPackages, PluginChangingItsItemObjectsLeavesTheCatalogIntact) {
    app_->writePackageFile("Renaming", "renamer.py", renamerScript);
    start();
    ASSERT_TRUE(logged(L"renamer catalog"));
    ASSERT_TRUE(logged(L"catalog Folded.Alpha") && logged(L"catalog Archived.Alpha"));
    // The renamer's plugin id, used both to send it messages and to pick its items out of search
    // results.
    const uint64_t renamer = idOf(L"Renaming.Renamer");
    const std::shared_ptr<Catalog> catalog = app_->catalog();
    // The plugin's labels; the catalog's count must match what it holds.
    auto labelsNow = [&] {
        Catalog::Stats stats;
        catalog->getStats(stats);
        uint64_t held = 0;
        for (const auto& [plugin, counters] : stats.plugins)
            held += counters.catalogItems;
        EXPECT_EQ(catalog->itemCount(), held);
        std::vector<wstr> labels;
        auto results = std::make_shared<CatalogResults>();
        catalog->search(results, L"e", nullptr);
        for (const auto& result : results->list()) {
            if (result->item()->pluginId() == renamer)
                labels.push_back(result->item()->label());
        }
        EXPECT_EQ(labels.size(), stats.plugins[renamer].catalogItems);
        return labels;
    };
    // Sends a suggest message and waits for the plugin's line "renamer " plus the text, which it
    // logs only after set_catalog.
    auto suggest = [&](const wstr& text, const std::vector<CatalogItemPtr>& chain) {
        EXPECT_EQ(PluginMsg::Handover::queued,
                  manager_->sendMessage(renamer, PluginMsg::kindSuggest,
                                        PluginMsg::Data::suggestion(text, chain)));
        return logged(L"renamer " + text);
    };
    ASSERT_THAT(labelsNow(), UnorderedElementsAre(L"Rename Me", L"Other Thing"));
    // stored becomes the catalog's own item object for "Rename Me".
    CatalogItemPtr stored;
    auto results = std::make_shared<CatalogResults>();
    catalog->search(results, L"rename me", nullptr);
    for (const auto& result : results->list()) {
        if (result->item()->label() == L"Rename Me")
            stored = result->item();
    }
    ASSERT_TRUE(stored);
    const uint64_t storedId = stored->id();

    // Execute hands the plugin the item with no action, and the plugin relabels the object it gets
    // to "Executed". The later check that stored still reads "Rename Me" shows the catalog's
    // object was left alone.
    EXPECT_EQ(PluginMsg::Handover::queued,
              manager_->sendMessage(renamer, PluginMsg::kindExecute,
                                    PluginMsg::Data::execution(stored, nullptr)));
    ASSERT_TRUE(logged(L"renamer executed"));
    // The plugin relabels chain[0] to "Renamed" and sends it back as its whole catalog. The
    // catalog now holds one item labelled "Renamed", while its earlier object keeps its label and
    // id.
    ASSERT_TRUE(suggest(L"rename", {stored}));
    EXPECT_EQ(stored->label(), L"Rename Me");
    EXPECT_EQ(stored->id(), storedId);
    EXPECT_THAT(labelsNow(), ElementsAre(L"Renamed"));
    // An empty set_catalog leaves the plugin with no items, and its counter follows to zero.
    ASSERT_TRUE(suggest(L"remove", {}));
    EXPECT_THAT(labelsNow(), ElementsAre());
    // Any other text resends two fresh items; both come back and the counts agree again.
    ASSERT_TRUE(suggest(L"resend", {}));
    EXPECT_THAT(labelsNow(), UnorderedElementsAre(L"Rename Me", L"Other Thing"));
}

// A package that reaches for files outside itself through every door the
// plugin API has: a name with "..", a link to a file outside, a FIFO, a
// desktop entry linked to /dev/zero, a folder link loop. It gets nothing,
// the program goes on, and each attempt is logged once.
constexpr const char* hostileScript = R"(import quorvalent
import quorvalent_api as api

def attempt(what, call):
    try:
        return '%s=%r' % (what, call())
    except Exception as e:
        return '%s=%s(%s)' % (what, type(e).__name__, e)

class Hostile(quorvalent.Plugin):
    def on_start(self):
        folder = api.package_path_placeholder
        results = [
            attempt('dotdot', lambda: self.load_text_resource('../secret.txt')),
            attempt('inner', lambda: self.load_text_resource('tree/../hostile.py')),
            attempt('absolute', lambda: self.load_text_resource('/etc/passwd')),
            attempt('empty', lambda: self.load_binary_resource('')),
            attempt('link', lambda: self.load_text_resource('linked.txt')),
            attempt('fifo', lambda: self.load_binary_resource('pipe.txt')),
            attempt('zero', lambda: api.read_link(folder + '/zero.desktop')),
            attempt('loop', lambda: api.scan_directory(folder + '/tree', ['*.txt'], 1, 0xFFFFFFFF)),
        ]
        api.log('', 0, 1, 'hostile done ' + ' '.join(results))
)";

TEST_F(LoadedPackages, AHostilePackageReadsNothingOutsideItself) {
    namespace fs = std::filesystem;
    // Writing to ".." puts the secret file above the package folders, outside the Hostile package.
    const fs::path secret = app_->writePackageFile("..", "secret.txt", "SECRET");
    const fs::path folder = live_ / "Hostile";
    std::string script = hostileScript;
    // The script's token api.package_path_placeholder is replaced by the package folder's path in
    // quotes, so read_link and scan_directory get absolute paths inside the package.
    script.replace(script.find("api.package_path_placeholder"),
                   std::string("api.package_path_placeholder").size(), "'" + folder.string() + "'");
    app_->writePackageFile("Hostile", "hostile.py", script);
    app_->writePackageFile("Hostile", "tree/inside.txt", "inside");
    // linked.txt sits inside the package but resolves to the secret outside it.
    fs::create_symlink(secret, folder / "linked.txt");
    ASSERT_EQ(mkfifo((folder / "pipe.txt").c_str(), 0600), 0);
    // zero.desktop points at a device that never ends when read.
    fs::create_symlink("/dev/zero", folder / "zero.desktop");
    // tree/loop points back at tree itself, so a recursive scan that followed it would never end.
    fs::create_directory_symlink(".", folder / "tree" / "loop");
    start();
    ASSERT_TRUE(loggedStartingWith(L"hostile done "));
    // If several records match, the last one is kept.
    wstr done;
    for (const auto& item : records_.all())
        if (item->message.starts_with(L"hostile done "))
            done = item->message;
    // Every refused name raises FileNotFoundError, including tree/../hostile.py, which would land
    // inside the package. read_link gives None, and the scan returns inside.txt once despite the
    // loop.
    EXPECT_EQ(done, L"hostile done dotdot=FileNotFoundError(Resource not found: "
                    L"Hostile/../secret.txt) inner=FileNotFoundError(Resource not found: "
                    L"Hostile/tree/../hostile.py) absolute=FileNotFoundError(Resource not "
                    L"found: Hostile \"/etc/passwd\") empty=FileNotFoundError(Resource not "
                    L"found: Hostile \"\") link=FileNotFoundError(Resource not found: "
                    L"Hostile/linked.txt) fifo=FileNotFoundError(Resource not found: "
                    L"Hostile/pipe.txt) zero=None loop=['inside.txt']")
        << wstr::toUtf8(done);
    // The secret's content appears nowhere in the results.
    EXPECT_EQ(done.find(L"SECRET"), wstr::npos);
    const wstr where = wstr::fromUtf8(folder.c_str());
    // Each refusal has its own message and must be logged exactly once. The link message names the
    // canonical path of the target.
    const std::vector<wstr> expected = {
        L"Refused resource name of package Hostile: \"../secret.txt\" has a \"..\" component",
        L"Refused resource name of package Hostile: \"tree/../hostile.py\" has a \"..\" "
        L"component",
        L"Refused resource name of package Hostile: \"/etc/passwd\" is absolute",
        L"Refused resource name of package Hostile: \"\" is empty",
        L"Refused package file " + where + L"/linked.txt: it leads outside the package (" +
            wstr::fromUtf8(fs::canonical(secret).c_str()) + L")",
        L"Refused package file " + where + L"/pipe.txt: it is not a regular file",
        L"Refused to read shell link " + where + L"/zero.desktop: not a regular file",
        L"Skipped a folder link that loops back: " + where + L"/tree/loop",
    };
    for (const wstr& line : expected) {
        std::size_t seen = 0;
        for (const auto& item : records_.all())
            seen += item->message == line;
        EXPECT_EQ(seen, 1u) << wstr::toUtf8(line);
    }
}

// A change of the package's files loads it again with the next revision: the
// plugins of the old load are gone, those the scripts now define are there.
TEST_F(LoadedPackages, FileChangeReloadsWithANewRevision) {
    start();
    ASSERT_TRUE(logged(L"catalog Folded.Alpha"));
    // Beta's script now defines Gamma instead.
    app_->writePackageFile("Folded", "beta.py",
                           "import quorvalent\nclass Gamma(quorvalent.Plugin):\n    pass\n");
    // The change notice reloads Folded. Plugins of the new load count as instance #2, and the
    // package's revision becomes 2.
    manager_->onPackagesChanged({{L"Folded", false}});
    ASSERT_TRUE(logged(L"Plugin loaded: Folded.Gamma (instance #2)"));
    EXPECT_TRUE(logged(L"catalog Folded.Alpha", 2));
    // Alpha is defined again and so exists; Beta, no longer defined, is gone.
    EXPECT_TRUE(manager_->findPlugin(idOf(L"Folded.Alpha")));
    EXPECT_FALSE(manager_->findPlugin(idOf(L"Folded.Beta")));
    EXPECT_EQ(manager_->findPackage(Package::idOf(L"Folded"), 0)->revision(), 2u);
}

// What a plugin's author sees of his mistakes, in Python's terms and with
// their place: a script that does not compile is one error naming the
// package, the file and the line, at each load until it is mended; a wrong
// argument type names the function, the parameter and the types; an item
// refused for a property names it; an exception reads as Python prints it.
TEST_F(LoadedPackages, PluginMistakesAreToldInPythonTermsWithTheirPlace) {
    const std::filesystem::path syntax =
        app_->writePackageFile("Faulty", "a_syntax.py",
                               "import quorvalent\n\nclass Broken(quorvalent.Plugin)\n    pass\n");
    const std::filesystem::path mistaken =
        app_->writePackageFile("Faulty", "b_mistaken.py", R"(import quorvalent
import quorvalent_api as api
class Mistaken(quorvalent.Plugin):
    def on_catalog(self):
        try:
            api.CatalogItem(self, '30', 'Label', '', 'target', 1, False, 0, 0, '')
        except TypeError as e:
            api.log('', 0, 1, 'wrong type: %s' % e)
        self.set_catalog([api.CatalogItem(self, 30, 'Seven', '', 'seven', 7, False, 0, 0, '')])
        settings = {}
        settings['missing']
)");
    const std::filesystem::path uninitialised =
        app_->writePackageFile("Faulty", "c_uninitialised.py", R"(import quorvalent
class Forgetful(quorvalent.Plugin):
    def __init__(self):
        self.ready = True
)");
    // Each record that names a_syntax.py must be an Error. They come back in log order, so their
    // count shows how many loads reported the file.
    auto syntaxReports = [this] {
        std::vector<std::string> found;
        for (const auto& item : records_.all()) {
            if (item->message.find(L"a_syntax.py") == wstr::npos)
                continue;
            EXPECT_EQ(item->level, Logger::Error);
            found.push_back(wstr::toUtf8(item->message));
        }
        return found;
    };
    // The prefix runs up to "line "; each version of the file appends its own line number.
    const std::string report = "Error while loading Python script Faulty/a_syntax.py: File \"" +
                               syntax.string() + "\", line ";
    start();
    // The KeyError is the last thing on_catalog does, so once it is logged the method's earlier
    // lines have been logged too.
    ASSERT_TRUE(loggedStartingWith(L"Error from Faulty.Mistaken.on_catalog: KeyError: "
                                   L"'missing'\nTraceback (most recent call last):\n  File \"" +
                                   wide(mistaken.string()) + L"\", line 11, in on_catalog"));
    EXPECT_TRUE(logged(L"wrong type: CatalogItem() argument 'category' must be int, not str"));
    const wstr forgotten = L"Error while creating plugin Faulty.Forgetful: File \"" +
                           wide(uninitialised.string()) +
                           L"\", line 3, in __init__: Forgetful.__init__ does not call "
                           L"super().__init__(): add it as the first line of __init__";
    EXPECT_EQ(records_.matching(Logger::Error, forgotten).size(), 1u);
    // No record may contain the word "converter"; the type error is expected in Python's own
    // wording, as checked above.
    for (const auto& item : records_.all())
        EXPECT_EQ(item->message.find(L"converter"), wstr::npos) << wstr::toUtf8(item->message);
    // The refused item is named by its category, label and target, followed by the allowed
    // args_hint values.
    EXPECT_EQ(records_
                  .matching(Logger::Warning,
                            L"Ignoring item with invalid property(ies) from plugin Faulty.Mistaken "
                            L"(category: cmdline; label: \"Seven\"; target: \"seven\"): "
                            L"args_hint 7 is not one of 0 forbidden, 1 accepted, 2 required")
                  .size(),
              1u);
    std::vector<std::string> reports = syntaxReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], ::testing::StartsWith(report + "3\n"));
    EXPECT_THAT(reports[0], ::testing::HasSubstr("\nSyntaxError: expected ':'"));
    // The report must leave out import machinery frames, the private module and any traceback
    // header, and show only the file, the line and the error.
    for (const char* machinery : {"importlib", "quorvalent_private", "Traceback"})
        EXPECT_THAT(reports[0], ::testing::Not(::testing::HasSubstr(machinery)));

    // Saved still broken, elsewhere: told again with the new line; then mended.
    app_->writePackageFile(
        "Faulty", "a_syntax.py",
        "import quorvalent\nclass Broken(quorvalent.Plugin):\n    pass\nx = (\n");
    manager_->onPackagesChanged({{L"Faulty", false}});
    // Mistaken as instance #2 marks the end of the second load, so its syntax report is in the log
    // by then.
    ASSERT_TRUE(logged(L"Plugin loaded: Faulty.Mistaken (instance #2)"));
    reports = syntaxReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_THAT(reports[1], ::testing::StartsWith(report + "4\n"));
    // Mended: Broken loads as part of the third load, and no new syntax report appears.
    app_->writePackageFile("Faulty", "a_syntax.py",
                           "import quorvalent\nclass Broken(quorvalent.Plugin):\n    pass\n");
    manager_->onPackagesChanged({{L"Faulty", false}});
    EXPECT_TRUE(logged(L"Plugin loaded: Faulty.Broken (instance #3)"));
    EXPECT_EQ(syntaxReports().size(), 2u);
}

// An instance that is no plugin of the load (its class names none) and one
// that a later script's class of the same full name replaces are released
// at once, at every load: their __del__ runs.
TEST_F(LoadedPackages, SkippedAndReplacedInstancesAreReleased) {
    // a.py defines Same, and also Nameless, whose class name is set to "no..name", which names no
    // plugin.
    app_->writePackageFile("Dels", "a.py", R"(import quorvalent
import quorvalent_api as api
class Same(quorvalent.Plugin):
    def __del__(self):
        api.log('', 0, 1, 'released a')
class Nameless(quorvalent.Plugin):
    def __del__(self):
        api.log('', 0, 1, 'released nameless')
Nameless.__name__ = 'no..name'
)");
    // b.py defines another Same with the same full name, Dels.Same; it loads later and replaces
    // a.py's instance.
    app_->writePackageFile("Dels", "b.py", R"(import quorvalent
import quorvalent_api as api
class Same(quorvalent.Plugin):
    def __del__(self):
        api.log('', 0, 1, 'released b')
)");
    start();
    // Each Same logs a load line, so the first load shows two. Then a.py's instance is released
    // when b.py's replaces it, and Nameless's instance is released at once.
    ASSERT_TRUE(logged(L"Plugin loaded: Dels.Same (instance #1)", 2));
    EXPECT_TRUE(logged(L"released a"));
    EXPECT_TRUE(logged(L"released nameless"));
    // On reload, the first load's b.py instance is unloaded and released, and the second load
    // again releases a.py's and the nameless instance.
    manager_->onPackagesChanged({{L"Dels", false}});
    ASSERT_TRUE(logged(L"Plugin loaded: Dels.Same (instance #2)", 2));
    EXPECT_TRUE(logged(L"released b")) << "the unloaded instance of the first load";
    EXPECT_TRUE(logged(L"released a", 2));
    EXPECT_TRUE(logged(L"released nameless", 2));
}

// A plugin asks whether its task must stop: not while its package is
// loaded, yes once it is unloaded.
TEST_F(LoadedPackages, ShouldTerminateOnceThePackageIsUnloaded) {
    // on_start logs the first answer, then polls should_terminate every 5 ms until it turns true.
    app_->writePackageFile("Waiting", "waiter.py", R"(import quorvalent, time
import quorvalent_api as api
class Waiter(quorvalent.Plugin):
    def on_start(self):
        api.log('', 0, 1, 'waiting %s' % api.should_terminate())
        while not api.should_terminate():
            time.sleep(0.005)
        api.log('', 0, 1, 'told to stop')
)");
    start();
    ASSERT_TRUE(logged(L"waiting False"));
    // unloadPackage returns true for the loaded package; the still-running on_start then sees
    // should_terminate turn true and ends.
    EXPECT_TRUE(manager_->unloadPackage(Package::idOf(L"Waiting")));
    EXPECT_TRUE(logged(L"told to stop"));
}

// Plugin code that never returns is interrupted with SystemExit when the
// pool gives up on its worker: a warning, not an error of the plugin's code.
TEST_F(LoadedPackages, StuckPluginCodeIsInterruptedWhenThePoolStops) {
    // on_start never returns and never checks should_terminate.
    app_->writePackageFile("Stuck", "looper.py", R"(import quorvalent, time
import quorvalent_api as api
class Looper(quorvalent.Plugin):
    def on_start(self):
        api.log('', 0, 1, 'looping')
        while True:
            time.sleep(0.005)
)");
    start();
    ASSERT_TRUE(logged(L"looping"));
    // stop cannot end the worker by itself and uses the terminate hook set in start, which
    // interrupts the loop with SystemExit.
    manager_->stop();
    EXPECT_TRUE(logged(L"Stuck.Looper.on_start did not return after should_terminate() turned "
                       L"True and was interrupted"));
    // The interruption is told as a warning, and SystemExit appears in no record.
    for (const auto& item : records_.all())
        EXPECT_EQ(item->message.find(L"SystemExit"), wstr::npos) << wstr::toUtf8(item->message);
}

// A plugin registers icons with its package, makes one its default and
// removes it again (0), and frees them; elsewhere no package takes them.
TEST_F(LoadedPackages, IconsOfAPlugin) {
    // The two paths differ only in the case of the package part, and the second passes True; both
    // must give the same handle, whose upper 32 bits are the package id. 5 is no handle, so
    // set_default_icon raises ValueError. free_icon gives true the first time, then false for the
    // freed handle and false for 5.
    app_->writePackageFile("Iconic", "painter.py", R"(import quorvalent
import quorvalent_api as api
class Painter(quorvalent.Plugin):
    def on_start(self):
        handle = api.load_icon(['res://Iconic/icon.png'], False, None)
        same = api.load_icon(['res://iconic/icon.png'], True, None)
        try:
            self.set_default_icon(5)
            refused = 'no'
        except ValueError as e:
            refused = str(e)
        self.set_default_icon(handle)
        self.set_default_icon(0)
        api.log('', 0, 1, 'icons %s %s %s %s %s %s' % (
            handle >> 32 == self.package_id(), same == handle, refused, api.free_icon(handle),
            api.free_icon(handle), api.free_icon(5)))
)");
    start();
    // In order: the id match, the shared handle, the refusal text, and the three results of
    // free_icon.
    EXPECT_TRUE(logged(L"icons True True invalid IconHandle True False False"));
    // The test thread belongs to no package. With no name, load_icon gives None; with a name that
    // no package has, it gives None and logs exactly one warning.
    GilLock gil;
    bp::object api = bp::import("quorvalent_api");
    EXPECT_TRUE(api.attr("load_icon")(bp::list(), false, bp::object()).is_none());
    EXPECT_TRUE(api.attr("load_icon")(bp::list(), false, "Nowhere").is_none());
    EXPECT_EQ(records_
                  .matching(Logger::Warning,
                            L"Cannot create/load icon because calling thread could not be "
                            L"associated with a Package and the specified name \"Nowhere\" "
                            L"did not match any. Icon sources: ")
                  .size(),
              1u);
}

// From a thread of no package, a plugin API caller names the package whose
// settings it reads.
TEST_F(LoadedPackages, SettingsOfAPackageByName) {
    start();
    ASSERT_TRUE(logged(L"catalog Folded.Alpha"));
    GilLock gil;
    bp::object api = bp::import("quorvalent_api");
    // Called on the test thread, which belongs to no package, so the package is named; the handle
    // equals the package's id.
    bp::object handle = api.attr("settings_load")("Folded");
    EXPECT_EQ(bp::extract<uint32_t>(handle)(), Package::idOf(L"Folded"));
    // Section lookup is case-sensitive, so "MAIN" finds nothing, while the key "GREETING" matches
    // "greeting" and reads the folder's value.
    EXPECT_TRUE(api.attr("settings_get")(handle, "MAIN", "greeting").is_none());
    EXPECT_EQ(bp::extract<std::string>(api.attr("settings_get")(handle, "main", "GREETING"))(),
              "from the folder");
    // With neither a package thread nor a name, there is no handle: None.
    EXPECT_TRUE(api.attr("settings_load")(bp::object()).is_none());
}

// --- The example packages of docs/examples ---------------------------------------

// The files of an example package.
std::vector<std::pair<std::string, std::string>> exampleFiles(const std::string& package) {
    // QV_TEST_DATA_DIR comes from the build; the docs folder lies three levels above it, and
    // lexically_normal removes the ".." steps. Only regular files at the top of the folder are
    // taken, read whole as bytes; subfolders are skipped.
    const auto folder =
        (std::filesystem::path(QV_TEST_DATA_DIR) / "../../../docs/examples" / package)
            .lexically_normal();
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(entry.path().filename().string(),
                           std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return files;
}

// The items the catalog finds for the text, after the chosen item when given.
std::vector<CatalogItemPtr> search(Catalog& catalog, const wstr& text,
                                   const CatalogItemPtr& chain = nullptr) {
    // Unlike found, there is no label filter: every result comes back in the catalog's order, and
    // a chain narrows the search to what follows that item.
    auto results = std::make_shared<CatalogResults>();
    catalog.search(results, text, chain);
    std::vector<CatalogItemPtr> items;
    for (const auto& result : results->list())
        items.push_back(result->item());
    return items;
}

// Waits until the search finds an item of that label, and returns it.
CatalogItemPtr waitForItem(Catalog& catalog, const wstr& text, const wstr& label,
                           const CatalogItemPtr& chain = nullptr) {
    CatalogItemPtr found;
    // Polls the search until an item with exactly that label appears; if several match, the last
    // one wins. If the wait limit passes, found stays null and the caller's assertion reports it.
    qvtest::waitFor([&] {
        for (const CatalogItemPtr& item : search(catalog, text, chain)) {
            if (item->label() == label)
                found = item;
        }
        return found != nullptr;
    });
    return found;
}

// As a folder package: the calculator hands in its keyword item, answers
// arithmetic typed alone, any expression after its item (an error item when
// it has no value), and copies the executed answer to the clipboard.
TEST_F(LoadedPackages, TheCalculatorExampleAnswersTypedText) {
    // The example is written as a folder package under the live folder.
    for (const auto& [file, text] : exampleFiles("Calculator"))
        app_->writePackageFile("Calculator", file, text);
    start();
    Catalog& catalog = *app_->catalog();
    const CatalogItemPtr keyword = waitForItem(catalog, L"calcul", L"Calculator");
    ASSERT_TRUE(keyword);
    const uint64_t plugin = keyword->pluginId();
    EXPECT_EQ(plugin, idOf(L"Calculator.Calculator"));

    // Even without a chosen item, typed arithmetic gets an answer item of category expression.
    ASSERT_EQ(PluginMsg::Handover::queued,
              manager_->sendMessage(plugin, PluginMsg::kindSuggest,
                                    PluginMsg::Data::suggestion(L"2*(3+4)", {})));
    const CatalogItemPtr answer = waitForItem(catalog, L"2*(3+4)", L"14");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->category(), CatalogItem::expression);
    // Executing the answer copies its label to the clipboard, which is polled because the plugin
    // runs later.
    ASSERT_EQ(PluginMsg::Handover::queued,
              manager_->sendMessage(plugin, PluginMsg::kindExecute,
                                    PluginMsg::Data::execution(answer, nullptr)));
    EXPECT_TRUE(qvtest::waitFor([] { return Sys::getClipboardText() == L"14"; }));

    // With the keyword item as the chain, a function call such as sqrt(16) evaluates to "4".
    ASSERT_EQ(PluginMsg::Handover::queued,
              manager_->sendMessage(plugin, PluginMsg::kindSuggest,
                                    PluginMsg::Data::suggestion(L"sqrt(16)", {keyword})));
    EXPECT_TRUE(waitForItem(catalog, L"sqrt(16)", L"4", keyword));
    // The calculator gives no value for 9**9**9, so it hands in an error item labelled "Cannot
    // calculate this".
    ASSERT_EQ(PluginMsg::Handover::queued,
              manager_->sendMessage(plugin, PluginMsg::kindSuggest,
                                    PluginMsg::Data::suggestion(L"9**9**9", {keyword})));
    const CatalogItemPtr refused =
        waitForItem(catalog, L"9**9**9", L"Cannot calculate this", keyword);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->category(), CatalogItem::error);
    // Apart from the broken.py errors of the fixture's sample packages, nothing at Warning or
    // above may be logged.
    for (const auto& item : records_.all()) {
        if (item->message.find(L"/broken.py: ") != wstr::npos) // the fixture's own
            continue;
        EXPECT_LT(item->level, Logger::Warning) << wstr::toUtf8(item->message);
    }
}

// A plugin that suggests an item for every text at once: its suggestions
// arriving show that the plugins are not held up by another one's work.
constexpr const char* echoScript = R"(import quorvalent
class Echo(quorvalent.Plugin):
    def on_suggest(self, text, chain):
        self.set_suggestions([quorvalent.CatalogItem(
            self, 10, 'echo ' + text, '', 'echo', 0, False, 1, 0, '')], 0, 0)
)";

// The time the loaded calculator's own evaluation of the text takes on the
// calling thread, in milliseconds of that thread's processor time: what the
// evaluation costs, whatever else the machine runs meanwhile.
double calculatorMs(const std::string& text) {
    // Runs the module's calculate under the GIL on the test thread and catches the ValueError it
    // raises to refuse. thread_time counts only this thread's processor time, not waiting or other
    // threads' work.
    GilLock gil;
    bp::dict names;
    names["text"] = text;
    bp::exec("import sys, time\n"
             "calculate = sys.modules['Calculator.calculator'].calculate\n"
             "start = time.thread_time()\n"
             "try:\n"
             "    calculate(text)\n"
             "except ValueError:\n"
             "    pass\n"
             "ms = (time.thread_time() - start) * 1000\n",
             names);
    return bp::extract<double>(names["ms"]);
}

// The decimal digits of 9**4190, a number of 3999 digits, as Python writes them.
std::string digitsOfTheLargestPower() {
    // Computed by Python itself, so the row's expected label is exact without a 3999-digit
    // literal.
    GilLock gil;
    bp::dict names;
    bp::exec("digits = str(9**4190)\n", names);
    return bp::extract<std::string>(names["digits"]);
}

// Inputs that would make numbers of millions of digits, or no real number,
// are answered or refused at once by the running calculator, while another
// plugin's suggestions keep arriving; the evaluation of each takes well under
// 50 ms.
TEST_F(LoadedPackages, TheCalculatorAnswersOrRefusesEveryInputAtOnce) {
    for (const auto& [file, text] : exampleFiles("Calculator"))
        app_->writePackageFile("Calculator", file, text);
    app_->writePackageFile("Echoing", "echo.py", echoScript);
    start();
    Catalog& catalog = *app_->catalog();
    const CatalogItemPtr keyword = waitForItem(catalog, L"calcul", L"Calculator");
    ASSERT_TRUE(keyword);
    ASSERT_TRUE(logged(L"Plugin loaded: Echoing.Echo (instance #1)"));
    // Echo answers every text at once with one item labelled "echo " plus the text.
    const uint64_t echo = idOf(L"Echoing.Echo");

    struct Row {
        std::string text;
        std::string answer;  // the answer's label, or
        std::string refusal; // the error item's description
    };
    // Worked case: 10**999 three times is 10**2997, a 2998-digit number that is allowed, and
    // dividing by 10**2996 gives "10". Five such factors make 10**4995, which is refused, while
    // 9**4190's 3999 digits are answered in full.
    const Row rows[] = {
        {"((9**999)**999)**99", "", "number too large"},
        {"9**9**9", "", "number too large"},
        {"2**10000 % 10**6", "709376", ""},
        {"10**999*10**999*10**999*10**999*10**999", "", "number too large"},
        {"10**999*10**999*10**999 // 10**2996", "10", ""},
        {"(2**13000)*(2**300)", "", "number too large"},
        {"1<<100000", "", "not arithmetic"},
        {"round(5, -10**8)", "", "number too large"},
        {"0x" + std::string(5000, 'f'), "", "number too large"},
        {"1" + std::string(5000, '0'), "", "number too large"},
        {std::string(3000, '-') + "1", "", "expression too complex"},
        {"(-8)**(1/3)", "", "no real result"},
        {"1e308*10", "", "number too large"},
        {"0**-1", "", "0.0 cannot be raised to a negative power"},
        {"sqrt(16)", "4", ""},
        {"9**4190", digitsOfTheLargestPower(), ""},
    };
    // Many rows share the label "Cannot calculate this", so both plugins' suggestions are cleared
    // first; otherwise waitForItem could return an earlier row's item.
    for (const Row& row : rows) {
        const wstr text = wide(row.text);
        // At most 60 characters, because some texts are thousands of characters long.
        const std::string shown = row.text.substr(0, 60);
        for (uint64_t plugin : {keyword->pluginId(), echo})
            catalog.clearPluginSuggestions(plugin);
        ASSERT_EQ(PluginMsg::Handover::queued,
                  manager_->sendMessage(keyword->pluginId(), PluginMsg::kindSuggest,
                                        PluginMsg::Data::suggestion(text, {keyword})));
        ASSERT_EQ(PluginMsg::Handover::queued,
                  manager_->sendMessage(echo, PluginMsg::kindSuggest,
                                        PluginMsg::Data::suggestion(text, {})));
        // Echo's item arriving while the calculator works on the same text shows that the
        // calculator holds up no other plugin.
        EXPECT_TRUE(waitForItem(catalog, text, L"echo " + text)) << shown;
        const wstr label = row.answer.empty() ? wstr(L"Cannot calculate this") : wide(row.answer);
        const CatalogItemPtr answer = waitForItem(catalog, text, label, keyword);
        ASSERT_TRUE(answer) << shown;
        if (!row.refusal.empty()) {
            EXPECT_EQ(wstr::toUtf8(answer->shortDesc()), row.refusal) << shown;
        }
        // The evaluation is timed again on the test thread, apart from the manager's run of it.
        EXPECT_LT(calculatorMs(row.text), 50.0) << shown;
    }
}

// The interpreter read the environment when it started: the desktop's data
// folders are pointed at a fixture through os.environ while the test runs,
// and through the program's own table, which tells the shell where the
// trusted applications folders are.
class DataFolders {
public:
    // saved_ copies the program's whole environment table. The two data-folder variables point at
    // home and system below root in that table, then in os.environ, because the interpreter read
    // its environment when it started.
    explicit DataFolders(const std::filesystem::path& root) : saved_(Platform::env::all()) {
        Platform::env::Variables changed = saved_;
        changed["XDG_DATA_HOME"] = (root / "home").string();
        changed["XDG_DATA_DIRS"] = (root / "system").string();
        Platform::env::replace(std::move(changed));
        qvtest::requirePython();
        GilLock gil;
        // The dict is made with the GIL held and keeps "saved" for the destructor.
        names_ = std::make_unique<bp::dict>();
        (*names_)["home"] = (root / "home").string();
        (*names_)["system"] = (root / "system").string();
        bp::exec("import os\n"
                 "saved = {k: os.environ.get(k) for k in ('XDG_DATA_HOME', 'XDG_DATA_DIRS')}\n"
                 "os.environ['XDG_DATA_HOME'] = home\n"
                 "os.environ['XDG_DATA_DIRS'] = system\n",
                 *names_);
    }
    // Restores os.environ from "saved", removing a variable that was unset before and resetting
    // the others. The dict is dropped while the GIL is still held, and the program's table is
    // restored last.
    ~DataFolders() {
        GilLock gil;
        bp::exec("for k, v in saved.items():\n"
                 "    os.environ.pop(k, None) if v is None else os.environ.update({k: v})\n",
                 *names_);
        names_.reset();
        Platform::env::replace(saved_);
    }
    DataFolders(const DataFolders&) = delete;
    DataFolders& operator=(const DataFolders&) = delete;

private:
    Platform::env::Variables saved_;
    std::unique_ptr<bp::dict> names_; // made and dropped with the GIL held
};

// As an archive: the applications example indexes the desktop entries of
// the user's and the system's data folders (the user's entry of an id hides
// the system's, entries not to display are left out), brings no icon of its
// own (the program shows the entry's icon from the user's theme), and
// executing an item runs the entry's command.
TEST_F(LoadedPackages, TheDesktopApplicationsExampleIndexesAndStartsEntries) {
    qvtest::TempDir data;
    const std::string marker = (data.path() / "started").string();
    // The home entry has the same file name as a system entry, so it hides "Shadowed Editor". Its
    // Exec ends in %F, which the item's description leaves out.
    data.write("home/applications/editor.desktop",
               "[Desktop Entry]\nType=Application\nName=Sample Editor\nExec=touch " + marker +
                   " %F\nIcon=sample-editor\n");
    data.write("system/applications/editor.desktop",
               "[Desktop Entry]\nType=Application\nName=Shadowed Editor\nExec=false\n");
    // This entry lies in a subfolder, and its item's dataBag joins folder and file with "-":
    // "tools-viewer.desktop".
    data.write("system/applications/tools/viewer.desktop",
               "[Desktop Entry]\nType=Application\nName=Sample Viewer\nExec=viewer %U\n");
    // NoDisplay=true keeps this entry out of the catalog.
    data.write("system/applications/secret.desktop",
               "[Desktop Entry]\nType=Application\nName=Sample Secret\nNoDisplay=true\nExec=x\n");
    // Set up before the package starts, so the plugin reads the fixture's folders when it indexes.
    DataFolders folders(data.path());
    // This time the example is packed as an archive under the default folder.
    writeArchive(app_->root().path() / "default" / "DesktopApps.quorvalent-package",
                 exampleFiles("DesktopApps"));
    start();
    Catalog& catalog = *app_->catalog();
    const CatalogItemPtr editor = waitForItem(catalog, L"sample editor", L"Sample Editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->shortDesc(), wstr::fromUtf8(("touch " + marker).c_str()));
    // Handle 0: the package registers no icon of its own for the item.
    EXPECT_EQ(editor->iconHandle(), 0u);
    const CatalogItemPtr viewer = waitForItem(catalog, L"sample viewer", L"Sample Viewer");
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->iconHandle(), 0u);
    EXPECT_EQ(viewer->dataBag(), L"tools-viewer.desktop");
    for (const wchar_t* absent : {L"shadowed editor", L"sample secret"})
        EXPECT_TRUE(search(catalog, absent).empty()) << wstr::toUtf8(absent);

    // Executing runs the entry's command; touch creates the marker file that the wait looks for.
    ASSERT_EQ(PluginMsg::Handover::queued,
              manager_->sendMessage(editor->pluginId(), PluginMsg::kindExecute,
                                    PluginMsg::Data::execution(editor, nullptr)));
    EXPECT_TRUE(qvtest::waitFor([&] { return std::filesystem::exists(marker); }));
}

} // namespace
