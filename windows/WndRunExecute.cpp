#include "windows/WndRun.h"

#include "core/Logger.h"
#include "gui/CtrlEditPadded.h"
#include "gui/CtrlList.h"
#include "gui/WndMessage.h"
#include "packages/PluginMsg.h"
#include "windows/LaunchBoxHost.h"

using namespace Gui;

namespace {

void logNotSent(const CatalogItem& item) {
    wstr text;
    logMessage(Logger::Warning,
               wstr::format(text,
                            L"\"{}\" was not executed: its plugin is not loaded or refused it",
                            item.label()));
}

} // namespace

CatalogItemPtr WndRun::chooseHitItem(const CatalogItemPtr& first, const CatalogItemPtr& executed) {
    if (first->baseId() != executed->baseId())
        return executed;
    return executed->hitHint() == CatalogItem::noargs ? first : executed;
}

void WndRun::executeSelection(uintptr_t modifiers) {
    if (!host_.config() || !host_.hasPackageManager())
        return;
    const bool sent = mode_ == ModeActions ? executeAction() : executeItem(modifiers);
    if (sent)
        afterExecution(modifiers);
}

// Modes 0, 1 and 3. True when the item's plugin received "execute".
bool WndRun::executeItem(uintptr_t) {
    const CatalogItemPtr item = selectedItem();
    if (!item || item->category() == CatalogItem::error)
        return false;
    if (mode_ != ModeHistory && item->requiresArgs() && !item->hasArgs()) {
        refreshList(ModeChained, false);
        return false;
    }
    const CatalogItemPtr first =
        chain_.empty() || !chain_.steps().front()->item ? item : chain_.steps().front()->item;
    const wstr terms = mode_ == ModeSearch ? edit_->getText() : wstr();
    if (!send(item, nullptr, historyOf(first, item, nullptr, terms)))
        return false;
    host_.clearSuggestions();
    return true;
}

// Mode 2: the chain's last item with the chosen action.
bool WndRun::executeAction() {
    if (chain_.empty())
        return false;
    const CatalogItemPtr last = chain_.steps().back()->item;
    if (!last || last->category() == CatalogItem::error)
        return false;
    int row = list_->currentIndex();
    if (row < 0 && !actions_.empty())
        row = 0;
    CatalogActionPtr action;
    if (row >= 0 && static_cast<std::size_t>(row) < actions_.size())
        action = actions_[row];
    const CatalogItemPtr& first =
        chain_.steps().front()->item ? chain_.steps().front()->item : last;
    if (!send(last, action, historyOf(first, last, action, wstr())))
        return false;
    host_.clearSuggestions();
    return true;
}

// A plugin that declined the item has said why already.
bool WndRun::send(const CatalogItemPtr& item, const CatalogActionPtr& action,
                  PluginMsg::Data::Done recordHistory) {
    const PluginMsg::Handover handover =
        host_.sendMessage(item->pluginId(), PluginMsg::kindExecute,
                          PluginMsg::Data::execution(item, action, std::move(recordHistory)));
    if (handover == PluginMsg::Handover::notSent)
        logNotSent(*item);
    return handover == PluginMsg::Handover::queued;
}

// What the execution adds to the history once its plugin has carried it
// out: the search terms typed for the first item, then at most two hits,
// the chain's first item first. It runs on the host's thread after the
// LaunchBox may have gone, so it holds the host only.
PluginMsg::Data::Done WndRun::historyOf(const CatalogItemPtr& first, const CatalogItemPtr& executed,
                                        const CatalogActionPtr& action, const wstr& terms) {
    return [&host = host_, first, executed, action, terms] {
        if (!terms.empty())
            host.addSearchTerms(terms, first);
        const CatalogItemPtr hit = chooseHitItem(first, executed);
        if (first->baseId() != hit->baseId() && !first->loopOnSuggest())
            host.recordHit(first, nullptr);
        host.recordHit(hit, action);
    };
}

void WndRun::afterExecution(uintptr_t modifiers) {
    const bool ctrl = modifiers & ModCtrl;
    const bool shift = modifiers & ModShift;
    if (!shift) {
        show(false);
        return;
    }
    rememberLastSearch();
    if (!ctrl) {
        resetSearch();
        return;
    }
    if (mode_ != ModeChained && mode_ != ModeActions)
        return;
    const wstr text = chain_.empty() ? wstr() : chain_.steps().front()->text;
    resetSearch();
    edit_->setText(text);
}
