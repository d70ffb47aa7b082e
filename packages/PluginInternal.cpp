/*
 * Builds internal plugins' full names under the built-in package's name and routes each message
 * kind to its handler; only an execute can return false.
 */
#include "packages/PluginInternal.h"

#include "packages/PackageInternal.h"
#include "packages/PluginMsg.h"

PluginInternal::PluginInternal(const wstr& shortName)
    : Plugin(PackageInternal::packageName() + L"." + shortName) {}

bool PluginInternal::dispatchEvent(const PluginMsg& msg) {
    switch (msg.kind()) {
    case PluginMsg::kindCatalog:
        onCatalog();
        break;
    case PluginMsg::kindExecute:
        return onExecute(msg.items(), msg.action());
    case PluginMsg::kindActivated:
        onActivated();
        break;
    default:
        break;
    }
    return true;
}
