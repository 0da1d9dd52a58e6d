#include "platform/framework/EventTable.h"

TResponseTable::TResponseTable(std::initializer_list<BaseFn> bases, std::initializer_list<TResponseEntry> entries)
    : bases_(bases) {
    for (const TResponseEntry& e : entries)
        if (e.kind != TResponseEntry::Kind::End) entries_.push_back(e);
}

template <class Pred>
const TResponseEntry* TResponseTable::Search(const Pred& pred) const {
    for (const TResponseEntry& e : entries_)
        if (pred(e)) return &e;
    for (BaseFn base : bases_)
        if (const TResponseEntry* e = base().Search(pred)) return e;
    return nullptr;
}

const TResponseEntry* TResponseTable::FindMessage(unsigned msg) const {
    return Search([msg](const TResponseEntry& e) { return e.kind == TResponseEntry::Kind::Message && e.msg == msg; });
}

const TResponseEntry* TResponseTable::FindCommand(unsigned id, unsigned code) const {
    return Search([id, code](const TResponseEntry& e) {
        switch (e.kind) {
            case TResponseEntry::Kind::Command:
            case TResponseEntry::Kind::CommandRange: return code == 0 && id >= e.lo && id <= e.hi;
            case TResponseEntry::Kind::Notify: return id == e.lo && code == e.code;
            default: return false;
        }
    });
}

const TResponseEntry* TResponseTable::FindEnabler(unsigned id) const {
    return Search([id](const TResponseEntry& e) { return e.kind == TResponseEntry::Kind::Enabler && id >= e.lo && id <= e.hi; });
}

const TResponseTable& TEventHandler::ResponseTable() {
    static const TResponseTable table({}, {});
    return table;
}

bool TEventHandler::DispatchMessage(TMsg& msg) {
    const TResponseEntry* e = GetResponseTable().FindMessage(msg.message);
    if (!e) return false;
    e->call(*this, msg, nullptr);
    return true;
}

bool TEventHandler::DispatchCommand(unsigned id, unsigned code, void* data, long* result) {
    const TResponseEntry* e = GetResponseTable().FindCommand(id, code);
    if (!e) return false;
    TMsg m;
    m.message = WM_COMMAND;
    m.id = id;
    m.notifyCode = code;
    m.data = data;
    e->call(*this, m, nullptr);
    if (result) *result = m.result;
    return true;
}

TEventHandler::EnableResult TEventHandler::DispatchEnabler(TCommandEnabler& ce) {
    const TResponseTable& t = GetResponseTable();
    if (const TResponseEntry* e = t.FindEnabler(ce.GetId())) {
        TMsg m;
        e->call(*this, m, &ce);
        return EnableResult::Enabler;
    }
    return t.FindCommand(ce.GetId()) ? EnableResult::Found : EnableResult::None;
}
