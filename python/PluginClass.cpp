// The Python class Plugin, which plugin classes derive from.
#include <boost/python.hpp>

#include "python/PythonBuiltins.h"

#include "core/Utf.h"
#include "packages/Package.h"
#include "python/ApiDefinition.h"
#include "python/ApiFunction.h"
#include "python/Converters.h"
#include "python/GuardedFunction.h"
#include "python/PluginWrap.h"
#include "python/Python.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace bp = boost::python;
using PythonBuiltins::detail::PluginWrap;

namespace PythonBuiltins {
namespace {

using Items = std::vector<CatalogItemPtr>;
using Actions = std::vector<CatalogActionPtr>;

// A list of items on its way to the catalog: copies taken while the GIL is
// held, so that nothing the plugin later does to its objects (from any of its
// threads) reaches the catalog, which changes its items only under its lock.
struct ItemCopies {
    // The copies replace the plugin's pointers in place, so the list holds no object the plugin
    // can still reach.
    Items items;

    // As a list of items converts.
    static void* convertible(PyObject* object) {
        // Accepts exactly what boost's registered converters for a list of items accept, and
        // leaves the building to construct.
        return bp::converter::rvalue_from_python_stage1(
                   object, bp::converter::registered<Items>::converters)
                       .convertible
                   ? object
                   : nullptr;
    }

    static void construct(PyObject* object, bp::converter::rvalue_from_python_stage1_data* data) {
        // Extraction still yields the plugin's own objects; the loop below swaps each non-null one
        // for a fresh copy, and a null entry stays null.
        Items items = bp::extract<Items>(object)();
        for (CatalogItemPtr& item : items) {
            if (item)
                item = detail::copyItem(*item);
        }
        // boost hands over raw storage for the converted argument; the copies are built there in
        // place.
        void* storage =
            reinterpret_cast<bp::converter::rvalue_from_python_storage<ItemCopies>*>(data)
                ->storage.bytes;
        new (storage) ItemCopies{std::move(items)};
        // Pointing convertible at the storage tells boost where the built value lives, so it
        // passes that object on and destroys it after the call.
        data->convertible = storage;
    }
};

wstr fullName(const PluginWrap& plugin) {
    return plugin.fullName();
}

wstr packageName(const PluginWrap& plugin) {
    return plugin.packageName();
}

unsigned long long id(const PluginWrap& plugin) {
    return plugin.id();
}

unsigned long long revision(const PluginWrap& plugin) {
    return plugin.revision();
}

unsigned packageId(const PluginWrap& plugin) {
    return plugin.packageId();
}

// The package of this load of the plugin; an obsolete plugin has none.
std::shared_ptr<Package> packageOf(const PluginWrap* plugin) {
    // A null package is returned after the error is set, so callers get no package to work on.
    std::shared_ptr<Package> package = plugin->package();
    if (!package)
        Python::setError(PyExc_ZeroDivisionError,
                         L"Obsolete instance of plugin {}, parent Package has been reloaded or "
                         L"unloaded",
                         plugin->fullName());
    return package;
}

// "<package>/<resource>", as messages name a resource; a name that is
// empty or absolute, which no resource has, in quotes after the package's.
wstr resourceLabel(const Package& package, const wstr& name) {
    // Backslashes become slashes, so "icons\\a.png" in package "tools" is labelled
    // "tools/icons/a.png".
    wstr label = name;
    std::replace(label.begin(), label.end(), L'\\', L'/');
    // An empty or leading-slash name is quoted instead, for example "tools \"/etc\"", so the label
    // cannot pass for a path inside the package.
    if (label.empty() || label.front() == L'/')
        return package.name() + L" \"" + label + L"\"";
    return package.name() + L"/" + label;
}

bool hasResource(const PluginWrap* plugin, const wstr& name) {
    // findResource gives the stored name of the resource, or an empty string when there is none;
    // only that emptiness is tested here.
    return !packageOf(plugin)->findResource(name, false).empty();
}

Python::WstrList findResources(const PluginWrap* plugin, const wstr& pattern) {
    return packageOf(plugin)->findResources(pattern, true, false);
}

// The resource's content, at most 16 MiB.
Python::Bytes extractResource(Package& package, const wstr& name, const wstr& label) {
    const wstr stored = package.findResource(name, false);
    if (stored.empty())
        Python::setError(PyExc_FileNotFoundError, L"Resource not found: {}", label);
    // The read is capped at Package::maxResourceSize; a larger file comes back as TooLarge and
    // does not return its bytes.
    VDir::ReadResult read = package.readResource(stored, Package::maxResourceSize, -1);
    // Each failed status is turned into its own Python exception type and message, all naming the
    // resource by its label.
    switch (read.status) {
    case VDir::ReadResult::Done:
        return std::move(read.bytes);
    case VDir::ReadResult::NoSuchFile:
        Python::setError(PyExc_FileNotFoundError, L"Resource not found at extraction: {}", label);
    case VDir::ReadResult::TooLarge:
        Python::setError(PyExc_IOError, L"Resource size exceeds maximum limit of {} bytes: {}",
                         Package::maxResourceSize, label);
    case VDir::ReadResult::NotRegular:
        Python::setError(PyExc_FileNotFoundError, L"Resource is not a regular file: {}", label);
    case VDir::ReadResult::ReadFailed:
        Python::setError(PyExc_OSError, L"Error while accessing resource: {}", label);
    default:
        Python::setError(PyExc_RuntimeError,
                         L"Unknown error occurred while extracting resource: {}", label);
    }
}

Python::Bytes loadBinaryResource(const PluginWrap* plugin, const wstr& name) {
    std::shared_ptr<Package> package = packageOf(plugin);
    // The label is built once here so that every error message names the resource the same way.
    return extractResource(*package, name, resourceLabel(*package, name));
}

wstr loadTextResource(const PluginWrap* plugin, const wstr& name) {
    std::shared_ptr<Package> package = packageOf(plugin);
    const wstr label = resourceLabel(*package, name);
    // Both the not-found error and the decoding error below use the same label.
    const Python::Bytes bytes = extractResource(*package, name, label);
    wstr text;
    try {
        // Text is decoded from the raw bytes; a decoding failure raised as a C++ exception reaches
        // the plugin as a ValueError carrying its message.
        Utf::decodeText(text, bytes.data(), bytes.size(), label);
    } catch (const std::exception& e) {
        Python::setError(PyExc_ValueError, L"{}", wstr::fromUtf8(e.what()));
    }
    return text;
}

// Checked before anything else, so also for an obsolete plugin, which is
// then ignored. 0 removes the default icon.
void setDefaultIcon(PluginWrap* plugin, unsigned long long handle) {
    // A non-zero handle keeps its package id in the upper 32 bits: with packageId 5, handle
    // 0x0000000500000007 passes and 0x0000000600000007 is rejected.
    if (handle != 0 && static_cast<uint32_t>(handle >> 32) != plugin->packageId())
        Python::setError(PyExc_ValueError, L"invalid IconHandle");
    // An obsolete plugin has no package, so a valid handle is then dropped without any error.
    if (std::shared_ptr<Package> package = plugin->package())
        package->setDefaultIcon(plugin->id(), handle);
}

} // namespace

void definePlugin() {
    using Cls = bp::class_<PluginWrap, std::shared_ptr<PluginWrap>, boost::noncopyable>;
    // Instances are held by shared pointers, and with the back reference enabled the constructor
    // receives the new Python instance as self.
    Cls cls("Plugin", bp::init<>());
    Python::defineApiFunction(cls, "Plugin.__init__", cls.attr("__init__"),
                              Python::parameterTypes<bp::object>(),
                              apiDocstring("Plugin.__init__"));
    Python::defineUnpicklable(cls, "Plugin");
    // str() of an instance gives its full name, as full_name does.
    defineFunction(cls, "Plugin.__str__", &fullName, "__str__()");
    defineFunction(cls, "Plugin.full_name", &fullName);
    defineFunction(cls, "Plugin.id", &id);
    defineFunction(cls, "Plugin.revision", &revision);
    defineFunction(cls, "Plugin.package_id", &packageId);
    defineFunction(cls, "Plugin.package_full_name", &packageName);
    // The module function's answer, and True as well for an instance whose
    // package was reloaded or unloaded.
    defineGuarded<bool(PluginWrap*)>(cls, "Plugin.should_terminate", [](PluginWrap* plugin) {
        return callerShouldTerminate() || plugin->isObsolete();
    });
    // The new actions go to the category given; the returned number is whatever setActions
    // returns.
    defineGuarded<unsigned long long(PluginWrap*, unsigned, const Actions&)>(
        cls, "Plugin.set_actions",
        [](PluginWrap* plugin, unsigned category, const Actions& actions) {
            return plugin->setActions(category, actions);
        });
    defineGuarded<void(PluginWrap*, unsigned)>(
        cls, "Plugin.clear_actions",
        [](PluginWrap* plugin, unsigned category) { plugin->clearActions(category); });
    defineGuarded<void(PluginWrap*)>(cls, "Plugin.clear_all_actions",
                                     [](PluginWrap* plugin) { plugin->clearAllActions(); });
    // Registers ItemCopies as an rvalue converter, so that every parameter declared as ItemCopies
    // below receives copied items rather than the plugin's own objects.
    bp::converter::registry::push_back(&ItemCopies::convertible, &ItemCopies::construct,
                                       bp::type_id<ItemCopies>());
    Python::nameArgumentType<ItemCopies, CatalogItemPtr>("list of CatalogItem");
    Python::nameArgumentType<PluginWrap>("Plugin");
    // set_catalog, merge_catalog and set_suggestions receive only copies made while the GIL is
    // held, so later changes the plugin makes to its objects do not reach the catalog.
    defineGuarded<void(PluginWrap*, const ItemCopies&)>(
        cls, "Plugin.set_catalog",
        [](PluginWrap* plugin, const ItemCopies& copies) { plugin->setCatalog(copies.items); });
    defineGuarded<void(PluginWrap*, const ItemCopies&)>(
        cls, "Plugin.merge_catalog",
        [](PluginWrap* plugin, const ItemCopies& copies) { plugin->mergeCatalog(copies.items); });
    defineGuarded<void(PluginWrap*, const ItemCopies&, unsigned, unsigned)>(
        cls, "Plugin.set_suggestions",
        [](PluginWrap* plugin, const ItemCopies& copies, unsigned match, unsigned sort) {
            plugin->setSuggestions(copies.items, match, sort);
        });
    // The four resource functions all go through packageOf first, so each of them reports an
    // obsolete plugin in the same way.
    defineGuarded<bool(const PluginWrap*, const wstr&)>(cls, "Plugin.has_resource", &hasResource);
    defineGuarded<Python::WstrList(const PluginWrap*, const wstr&)>(cls, "Plugin.find_resources",
                                                                    &findResources);
    defineGuarded<Python::Bytes(const PluginWrap*, const wstr&)>(cls, "Plugin.load_binary_resource",
                                                                 &loadBinaryResource);
    defineGuarded<wstr(const PluginWrap*, const wstr&)>(cls, "Plugin.load_text_resource",
                                                        &loadTextResource);
    defineGuarded<void(PluginWrap*, unsigned long long)>(cls, "Plugin.set_default_icon",
                                                         &setDefaultIcon);
    // name and package_name are bound to the same functions as full_name and package_full_name, so
    // each pair returns the same text.
    defineFunction(cls, "Plugin.name", &fullName);
    defineFunction(cls, "Plugin.package_name", &packageName);
}

} // namespace PythonBuiltins
