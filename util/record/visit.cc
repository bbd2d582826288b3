/*
 * Walks a value by its runtime TypeInfo and hands the texts it reaches to the visitor for change
 * in place. Visit calls itself for elements and fields, carrying the secret mark down, and stops
 * at nil values. VisitTexts starts it with the mark off.
 */
#include "util/record/visit.h"

namespace record {

namespace {

struct Visitors {
  const TextVisitor& fn;
  const MessageVisitor& on_message;
};

void Visit(const TypeInfo& t, void* v, bool secret, const Visitors& fn) {
  switch (t.kind) {
    case Kind::kString:
      fn.fn(static_cast<std::string*>(v), TextKind::kString, secret);
      return;
    case Kind::kBytes: {
      auto* b = static_cast<Bytes*>(v);
      if (b->IsNil()) return;
      std::string text(b->begin(), b->end());
      fn.fn(&text, TextKind::kBytes, secret);
      // The visitor worked on a copy, so its result is written back. MakeNonNil keeps a list that
      // was emptied from turning nil.
      b->assign(text.begin(), text.end());
      b->MakeNonNil();
      return;
    }
    case Kind::kRaw:
    case Kind::kAny: {
      auto* r = static_cast<Raw*>(v);
      if (r->IsNil()) return;
      fn.fn(&r->json, TextKind::kJson, secret);
      return;
    }
    case Kind::kOptional:
    case Kind::kPtr: {
      const void* p = t.deref(v);
      if (p) Visit(*t.elem, const_cast<void*>(p), secret, fn);
      return;
    }
    case Kind::kSlice: {
      const size_t n = t.size(v);
      for (size_t i = 0; i < n; ++i) Visit(*t.elem, const_cast<void*>(t.at(v, i)), secret, fn);
      return;
    }
    case Kind::kMap: {
      // The callback captures nothing and gets its state through the void pointer. The struct
      // lives on the stack, so map_each must finish with it before returning.
      struct Ctx {
        const TypeInfo* elem;
        bool secret;
        const Visitors* fn;
      } ctx{t.elem, secret, &fn};
      t.map_each(
          v,
          [](void* c, const std::string&, const void* val) {
            auto* x = static_cast<Ctx*>(c);
            Visit(*x->elem, const_cast<void*>(val), x->secret, *x->fn);
          },
          &ctx);
      return;
    }
    case Kind::kRecord:
      // The mark is only ever added: a plain field below a secret one stays secret.
      for (const FieldInfo& f : t.record->fields) Visit(*f.type(), f.get(v), secret || f.secret, fn);
      return;
    case Kind::kProto: {
      if (!fn.on_message || t.is_nil(v)) return;
      if (const void* m = t.proto->message(v)) fn.on_message(const_cast<void*>(m), secret);
      return;
    }
    default:
      return;
  }
}

}  // namespace

void VisitTexts(const TypeInfo& t, void* v, const TextVisitor& fn, const MessageVisitor& on_message) {
  Visit(t, v, false, Visitors{fn, on_message});
}

}  // namespace record
