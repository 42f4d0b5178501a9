/*
 * Builds each work item's fields from its class declaration and walks the declaration's Base chain
 * to resolve rules such as table name, display text, temporary keys, factory and child order.
 * Fields are held in fields_ in definition order, with fieldIndex_ as a case-folded, sorted view
 * for name lookup and properties_ as a parallel list of published names. BeginUpdate and EndUpdate
 * hold off re-sorting while many fields are added. An item travels as a length-prefixed block
 * holding its state and the selected field entries, and LoadFromStream reads such a block back
 * within that length. Children are owned raw pointers that the parent deletes.
 */
#include "workitems/work_item.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

#include "platform/stream.h"
#include "workitems/auto_key.h"
#include "workitems/work_item_broker.h"
#include "workitems/work_item_fields.h"

namespace kestrin::workitems {

namespace {

// Loaded and stored atomically so a test can swap the clock while other threads read it; null
// means the system clock.
std::atomic<const platform::Clock*> workItemClock{nullptr};

// Byte-wise comparison with ASCII letters folded, as the name index sorts.
int CompareText(std::string_view a, std::string_view b) {
  // Only ASCII a-z are folded; every other byte, including UTF-8 bytes, compares by its unsigned
  // value.
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 32);
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 32);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter sorts first: "ab" against "ABC" gives -1,
  // while "ab" against "AB" gives 0.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Escapes the characters that would break the XML-like text form.
std::string EscapeText(std::string_view text) {
  std::string out;
  // Escaping only ever adds characters, so the input size is a lower bound for the output.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// The classes from the root down to cls.
std::vector<const TWorkItemClass*> Lineage(const TWorkItemClass& cls) {
  std::vector<const TWorkItemClass*> chain;
  // The chain runs from cls up to the root and is then reversed, which gives ApplyDefaults its
  // base-first order.
  for (const TWorkItemClass* c = &cls; c != nullptr; c = c->Base) chain.push_back(c);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Sets only the field's default, never its value. A default whose kind does not fit the field
// class, such as Text on an Integer field, is dropped because the dynamic_cast fails. NewGUID and
// Now are computed once, when the field is built, so a later ApplyDefaults applies that stored
// value.
void ApplyColumnDefault(TWorkItemField& field, const TColumnDefault& def) {
  switch (def.kind) {
    case TColumnDefault::Kind::None: return;
    case TColumnDefault::Kind::NewGUID:
      if (auto* s = dynamic_cast<TWorkItemStringBaseField*>(&field)) s->SetDefault(NewGUIDString());
      return;
    case TColumnDefault::Kind::Now:
      if (auto* d = dynamic_cast<TWorkItemDateTimeField*>(&field)) d->SetDefault(WorkItemClock().Now());
      return;
    case TColumnDefault::Kind::Text:
      if (auto* s = dynamic_cast<TWorkItemStringBaseField*>(&field)) s->SetDefault(std::string(def.text));
      return;
    case TColumnDefault::Kind::Number: break;
  }
  // The same double is converted for each field class: integer casts truncate (2.9 gives 2),
  // Boolean is true for any nonzero value, and currency is scaled by 10000 and rounded, so 1.25
  // becomes raw 12500. Other field classes get no default.
  double n = def.number;
  if (auto* f = dynamic_cast<TWorkItemIntegerField*>(&field)) f->SetDefault(static_cast<int32_t>(n));
  else if (auto* f = dynamic_cast<TWorkItemSmallIntField*>(&field)) f->SetDefault(static_cast<int16_t>(n));
  else if (auto* f = dynamic_cast<TWorkItemBooleanField*>(&field)) f->SetDefault(n != 0);
  else if (auto* f = dynamic_cast<TWorkItemDateTimeField*>(&field)) f->SetDefault(n);
  else if (auto* f = dynamic_cast<TWorkItemFloatField*>(&field)) f->SetDefault(n);
  else if (auto* f = dynamic_cast<TWorkItemCurrencyField*>(&field))
    f->SetDefault(platform::Currency::FromRaw(static_cast<int64_t>(std::llround(n * 10000.0))));
}

}  // namespace

const platform::Clock& WorkItemClock() {
  // A single load means the null test and the dereference see the same pointer.
  const platform::Clock* clock = workItemClock.load();
  return clock != nullptr ? *clock : platform::SystemClock::Instance();
}

void SetWorkItemClock(const platform::Clock* clock) { workItemClock.store(clock); }

// Compares declarations by address, so a class counts as inheriting from itself.
bool TWorkItemClass::InheritsFrom(const TWorkItemClass& cls) const {
  for (const TWorkItemClass* c = this; c != nullptr; c = c->Base)
    if (c == &cls) return true;
  return false;
}

// ---- TWorkItemField --------------------------------------------------------

TWorkItemField::TWorkItemField(TWorkItem* owner, std::string name, bool prime, bool selectMark, bool applyAlways)
    : name_(std::move(name)), prime_(prime), selectMark_(selectMark), owner_(owner), applyAlways_(applyAlways) {}

// Name, Prime, SelectMark and owner are left alone, so the field keeps its identity while it takes
// the other field's state.
void TWorkItemField::Assign(const TWorkItemField& source) {
  savedIsNull_ = source.savedIsNull_;
  isNull_ = source.isNull_;
  modified_ = source.modified_;
  hasDefault_ = source.hasDefault_;
  applyAlways_ = source.applyAlways_;
}

void TWorkItemField::SaveState() { savedIsNull_ = isNull_; }

void TWorkItemField::RestoreState() { isNull_ = savedIsNull_; }

// LoadBlockBody has already read the entry's name to find this field, so reading starts at the
// null byte. The value is cleared first, so a null entry leaves no stale value behind.
void TWorkItemField::ReadFromStream(common::ThvStreamInt& reader) {
  ClearValue();
  isNull_ = reader.ReadByte() != 0;
  modified_ = reader.ReadByte() != 0;
  if (!isNull_) ReadValue(reader);
}

// Unlike ReadFromStream, this writes the name too, which LoadBlockBody reads back to pick the
// field.
void TWorkItemField::WriteToStream(common::ThvStreamInt& writer) const {
  writer.WriteString(name_);
  writer.WriteByte(isNull_ ? 1 : 0);
  writer.WriteByte(modified_ ? 1 : 0);
  if (!isNull_) WriteValue(writer);
}

void TWorkItemField::Initialize() {
  savedIsNull_ = false;
  hasDefault_ = false;
  modified_ = false;
  changedSinceLoad_ = false;
  isNull_ = true;
  ClearValue();
}

// Setting the same nullness does nothing and marks nothing. Otherwise the value is cleared in both
// directions, so a field made non-null starts from the cleared value.
void TWorkItemField::SetIsNull(bool value) {
  if (value == isNull_) return;
  isNull_ = value;
  MarkChanged();
  ClearValue();
}

void TWorkItemField::MarkChanged() {
  modified_ = true;
  // ChangedSinceLoad depends on the owner's TrackChanges at the moment of the change; a field
  // without an owner only gets Modified.
  if (owner_ != nullptr && owner_->TrackChanges()) changedSinceLoad_ = true;
}

std::string TWorkItemField::ValueText() const { return isNull_ ? "<NULL>" : GetAsText(); }

// A field NAME of class X holding a<b gives <FIELD name="NAME" type="X">a&lt;b</FIELD>; a null
// field gives the self-closing form.
std::string TWorkItemField::AsXMLText() const {
  std::string text = "<FIELD name=\"" + EscapeText(name_) + "\" type=\"" + std::string(ClassName()) + "\"";
  if (isNull_) return text + "/>";
  return text + ">" + EscapeText(GetAsText()) + "</FIELD>";
}

// ---- TWorkItem -------------------------------------------------------------

TWorkItem::TWorkItem(const TWorkItemClass& cls, TWorkItem* parent, TWorkItemBroker* context)
    : class_(&cls), context_(context), parent_(parent) {
  // The parent takes the item into its children before the fields exist, and its destructor will
  // delete this item.
  if (parent_ != nullptr) parent_->children_.push_back(this);
  // Bracketing DefineFields sorts the name index once, after all columns are added, instead of
  // once per field.
  BeginUpdate();
  DefineFields(cls);
  EndUpdate();
}

// The item leaves its parent's list first, so the parent cannot delete it a second time.
TWorkItem::~TWorkItem() {
  if (parent_ != nullptr) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  while (!children_.empty()) {
    TWorkItem* child = children_.back();
    // The child's parent_ is cleared before deletion so its destructor does not erase from
    // children_ while this loop is popping it.
    child->parent_ = nullptr;
    children_.pop_back();
    delete child;
  }
  // fieldIndex_ holds raw pointers into fields_, so it is emptied before the fields are destroyed,
  // last first.
  fieldIndex_.clear();
  while (!fields_.empty()) fields_.pop_back();
}

std::unique_ptr<TWorkItem> TWorkItem::Create(const TWorkItemClass& cls, TWorkItem* parent, TWorkItemBroker* context) {
  // The nearest class with a factory builds the object but receives the requested cls. A
  // declaration without its own C++ type therefore gets its base's type with its own columns.
  for (const TWorkItemClass* c = &cls; c != nullptr; c = c->Base)
    if (c->Create != nullptr) return c->Create(cls, parent, context);
  return std::make_unique<TWorkItem>(cls, parent, context);
}

// Recursion places the base's fields. With no kInheritedColumns row (empty Name) they come first;
// otherwise they go at the first such row. baseDone ensures the base is defined once, and the
// final call covers a class with no columns. Columns {A, "", B} over a base with X give the block
// order A, X, B.
void TWorkItem::DefineFields(const TWorkItemClass& cls) {
  bool baseDone = cls.Base == nullptr;
  auto defineBase = [&] {
    if (!baseDone) DefineFields(*cls.Base);
    baseDone = true;
  };
  if (std::none_of(cls.Columns.begin(), cls.Columns.end(), [](const TWorkItemColumn& c) { return c.Name.empty(); }))
    defineBase();
  for (const TWorkItemColumn& column : cls.Columns) {
    if (column.Name.empty()) {
      defineBase();
      continue;
    }
    // coNoTrim and coEmptyNotNull act only on string-based fields, and coKeepZeroDate only on
    // date-time fields; on other fields they are ignored.
    auto field = CreateWorkItemField(column.Kind, this, std::string(column.Name), (column.Options & coPrime) != 0,
                                     (column.Options & coSelectMark) != 0, (column.Options & coApplyAlways) != 0);
    if (auto* s = dynamic_cast<TWorkItemStringBaseField*>(field.get())) {
      if (column.Options & coNoTrim) s->SetTrim(false);
      if (column.Options & coEmptyNotNull) s->SetEmptyIsNull(false);
    }
    if (auto* d = dynamic_cast<TWorkItemDateTimeField*>(field.get()); d && (column.Options & coKeepZeroDate))
      d->SetZeroIsNull(false);
    ApplyColumnDefault(*field, column.Default);
    AddField(std::move(field), column.Property);
  }
  defineBase();
}

void TWorkItem::AddField(std::unique_ptr<TWorkItemField> field, std::string_view property) {
  // The three vectors grow together, so index i in fields_ and properties_ refers to the same
  // column. The index is re-sorted at once only outside an update.
  fieldIndex_.push_back(field.get());
  fields_.push_back(std::move(field));
  properties_.push_back(property);
  if (updateCount_ == 0) SortIndex();
}

void TWorkItem::SortIndex() {
  // The stable sort keeps definition order among names that fold equal, and FindField scans that
  // run for an exact match.
  std::stable_sort(fieldIndex_.begin(), fieldIndex_.end(), [](const TWorkItemField* a, const TWorkItemField* b) {
    return CompareText(a->Name(), b->Name()) < 0;
  });
}

void TWorkItem::EndUpdate() {
  // Extra EndUpdate calls never drive the count below zero, and every call that leaves it at zero
  // re-sorts.
  if (updateCount_ > 0) --updateCount_;
  if (updateCount_ == 0) SortIndex();
}

void TWorkItem::GetChildClassOrder(std::vector<const TWorkItemClass*>& classes) const {
  // The first class in the chain with a non-empty ChildClassOrder decides; base orders are not
  // merged in. The result is appended without clearing classes.
  for (const TWorkItemClass* c = class_; c != nullptr; c = c->Base) {
    if (!c->ChildClassOrder.empty()) {
      classes.insert(classes.end(), c->ChildClassOrder.begin(), c->ChildClassOrder.end());
      return;
    }
  }
}

void TWorkItem::AssignTempKeys() {
  // Inherit passes to the base, and the first class with any other rule decides. LastPrime
  // searches only that class's own columns from the end: {COMPANY_ID prime, ID prime} gives ID the
  // new key. A last prime column that is neither Integer nor SmallInt gets nothing.
  for (const TWorkItemClass* c = class_; c != nullptr; c = c->Base) {
    switch (c->TempKeys) {
      case TTempKeys::Inherit: continue;
      case TTempKeys::None: return;
      case TTempKeys::Custom:
        if (c->AssignTempKeysFn != nullptr) c->AssignTempKeysFn(*this);
        return;
      case TTempKeys::LastPrime: {
        auto last = std::find_if(c->Columns.rbegin(), c->Columns.rend(), [](const TWorkItemColumn& col) {
          return !col.Name.empty() && (col.Options & coPrime);
        });
        if (last == c->Columns.rend()) return;
        TWorkItemField& field = FieldByName(last->Name);
        if (auto* i = dynamic_cast<TWorkItemIntegerField*>(&field)) i->SetValue(NewTempKey());
        else if (auto* s = dynamic_cast<TWorkItemSmallIntField*>(&field)) s->SetValue(NewTempSmallKey());
        return;
      }
    }
  }
}

void TWorkItem::GetDisplayText(std::string& text) const {
  // text is cleared only when no class supplies a function; a DisplayTextFn receives text as the
  // caller passed it.
  for (const TWorkItemClass* c = class_; c != nullptr; c = c->Base) {
    if (c->DisplayTextFn != nullptr) {
      c->DisplayTextFn(*this, text);
      return;
    }
  }
  text.clear();
}

std::string TWorkItem::DisplayText() const {
  std::string text;
  GetDisplayText(text);
  return text;
}

std::string TWorkItem::GetTableName() const {
  // Returns an empty string when no class in the chain names a table.
  for (const TWorkItemClass* c = class_; c != nullptr; c = c->Base)
    if (!c->TableName.empty()) return std::string(c->TableName);
  return {};
}

// Only the item's own declaration is read here; the flag is not looked up through Base.
bool TWorkItem::CascadesDelete() const { return class_->CascadesDelete; }

void TWorkItem::ApplyDefaults() {
  // Field defaults come first, so the class hooks, run root first, can override them or build on
  // them.
  for (auto& field : fields_)
    if (field->HasDefault()) field->ApplyDefault();
  for (const TWorkItemClass* c : Lineage(*class_))
    if (c->ApplyDefaultsFn != nullptr) c->ApplyDefaultsFn(*this);
}

void TWorkItem::CollectChanges(std::vector<TWorkItem*>& list, bool recursive) {
  // States 2 and 3 add the item and visit its children. State 4 adds it unless CollectMark is 3
  // and visits children only when the class cascades deletes. A state-4 item with CollectMark 3,
  // and any other state, adds nothing but still visits the children. A parent always precedes its
  // descendants in list.
  bool visitChildren = true;
  if (state_ == 2 || state_ == 3) {
    list.push_back(this);
  } else if (state_ == 4 && collectMark_ != 3) {
    list.push_back(this);
    visitChildren = CascadesDelete();
  }
  if (!visitChildren || !recursive || children_.empty()) return;
  std::vector<const TWorkItemClass*> order;
  GetChildClassOrder(order);
  // A copy: collecting must not be disturbed by the children list changing.
  std::vector<TWorkItem*> children = children_;
  if (order.empty()) {
    for (TWorkItem* child : children) child->CollectChanges(list, recursive);
    return;
  }
  // covered marks the children reached through the class order, so the last pass takes only the
  // rest in their own order. Order {B} with children [A1, B1, A2] visits B1, then A1, then A2.
  std::vector<bool> covered(children.size(), false);
  for (const TWorkItemClass* cls : order) {
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (children[i]->InheritsFrom(*cls)) {
        covered[i] = true;
        children[i]->CollectChanges(list, recursive);
      }
    }
  }
  for (std::size_t i = 0; i < children.size(); ++i)
    if (!covered[i]) children[i]->CollectChanges(list, recursive);
}

void TWorkItem::LoadFromStream(common::ThvStreamInt& reader) {
  int64_t length = reader.ReadVarInt();
  // A negative length is rejected before anything is read. A length of 50 with 30 bytes left
  // parses those 30 and then raises EReadError.
  if (length < 0) throw platform::EReadError();
  platform::TStream& stream = reader.Stream();
  // The body is read within its own bounds, so an entry can never run into
  // the next block; bytes missing at the end fail only after what was there
  // has been read.
  int64_t available = std::min(length, std::max<int64_t>(stream.Remaining(), 0));
  platform::TMemoryStream body;
  if (available > 0) body.CopyFrom(stream, available);
  body.SetPosition(0);
  common::ThvStreamInt bodyReader(body);
  LoadBlockBody(bodyReader);
  if (available < length) throw platform::EReadError();
  // OnLoaded fires only for a complete block; a short block throws first.
  if (OnLoaded) OnLoaded(*this);
}

void TWorkItem::LoadBlockBody(common::ThvStreamInt& body) {
  // Only the low byte of the varint is kept, taken as signed, so 255 gives -1.
  state_ = static_cast<int8_t>(static_cast<uint8_t>(body.ReadVarInt() & 0xFF));
  platform::TStream& stream = body.Stream();
  while (stream.Position() < stream.Size()) {
    std::string name = body.ReadString();
    TWorkItemField* field = FindField(name);
    // Entries carry no length of their own: past an unknown name nothing can
    // be read safely, so the rest of the block is left unread.
    if (field == nullptr) return;
    field->ReadFromStream(body);
  }
}

void TWorkItem::SaveToStream(common::ThvStreamInt& writer, uint8_t flags) const {
  std::vector<TWorkItemField*> selected;
  SelectFields(selected, flags);
  // The body goes to a scratch stream first because its length must be written before it. A block
  // with no selected fields still holds the state, and a virtual-prime error from SelectFields is
  // raised before writer is touched.
  platform::TMemoryStream scratch;
  common::ThvStreamInt scratchWriter(scratch);
  scratchWriter.WriteVarInt(state_);
  for (TWorkItemField* field : selected) field->WriteToStream(scratchWriter);
  writer.WriteVarInt(scratch.Size());
  if (scratch.Size() > 0) writer.Stream().WriteBuffer(scratch.Bytes().data(), scratch.Bytes().size());
}

void TWorkItem::WriteText(uint8_t flags, std::string& text) const {
  std::vector<TWorkItemField*> selected;
  SelectFields(selected, flags);
  // text is overwritten, not appended to.
  text = "<TABLE name=\"" + EscapeText(GetTableName()) + "\" >\r\n";
  text += "  <FIELDS>\r\n";
  for (TWorkItemField* field : selected) text += "    " + field->AsXMLText() + "\r\n";
  text += "  </FIELDS>\r\n";
  text += "</TABLE>\r\n";
}

void TWorkItem::Assign(const TWorkItem& source) {
  // Class, parent and children are not copied. Fields are matched by name, so source may be of
  // another class.
  if (&source == this) return;
  context_ = source.context_;
  handle_ = source.handle_;
  state_ = source.state_;
  collectMark_ = source.collectMark_;
  AssignFields(source, false, false);
}

// Fields the source lacks keep their values. Marking uses this item's State, not the source's.
void TWorkItem::AssignFields(const TWorkItem& source, bool skipPrime, bool markChanges) {
  for (auto& field : fields_) {
    if (skipPrime && field->Prime()) continue;
    TWorkItemField* from = source.FindField(field->Name());
    if (from == nullptr || from == field.get()) continue;
    field->Assign(*from);
    if (markChanges && state_ == 3) field->MarkChanged();
  }
}

// Needs fieldIndex_ sorted, which holds once EndUpdate has brought the count to zero. With fields
// "Id" and "ID", FindField("ID") finds "ID" and FindField("id") finds nothing.
TWorkItemField* TWorkItem::FindField(std::string_view name) const {
  auto it = std::lower_bound(fieldIndex_.begin(), fieldIndex_.end(), name,
                             [](const TWorkItemField* f, std::string_view n) { return CompareText(f->Name(), n) < 0; });
  // Names equal but for case sort together; the match must be exact.
  for (; it != fieldIndex_.end() && CompareText((*it)->Name(), name) == 0; ++it)
    if ((*it)->Name() == name) return *it;
  return nullptr;
}

TWorkItemField& TWorkItem::FieldByName(std::string_view name) const {
  TWorkItemField* field = FindField(name);
  if (field == nullptr)
    throw EWorkItemError("Field \"" + std::string(name) + "\" not found in " + std::string(ClassName()));
  return *field;
}

TWorkItemField* TWorkItem::FindProperty(std::string_view property) const {
  // A linear search in definition order; the first field with that property name wins.
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (properties_[i] == property) return fields_[i].get();
  return nullptr;
}

TWorkItemField& TWorkItem::Field(int index) const {
  if (index < 0 || index >= FieldCount()) throw std::out_of_range("work item field index out of range");
  return *fields_[static_cast<std::size_t>(index)];
}

TWorkItem& TWorkItem::Child(int index) const {
  if (index < 0 || index >= ChildCount()) throw std::out_of_range("work item child index out of range");
  return *children_[static_cast<std::size_t>(index)];
}

void TWorkItem::ChildrenOfClass(std::vector<TWorkItem*>& list, const TWorkItemClass& cls) const {
  for (TWorkItem* child : children_)
    if (child->InheritsFrom(cls)) list.push_back(child);
}

void TWorkItem::SelectFields(std::vector<TWorkItemField*>& list, uint8_t flags) const {
  const bool noVirtual = (flags & sfNoVirtual) != 0;
  // sfNoVirtual only filters and is stripped from the conditions. The remaining bits are or-ed, so
  // flags 0x06 (sfModified|sfPrime) take fields that are modified or prime. With no condition
  // bits, every field not filtered out is taken.
  const uint8_t conditions = flags & static_cast<uint8_t>(~sfNoVirtual);
  for (const auto& f : fields_) {
    if (noVirtual && f->IsVirtual()) {
      if (f->Prime()) throw EWorkItemError("The prime field \"" + f->Name() + "\" must not be defined as virtual.");
      continue;
    }
    bool take = conditions == 0 || ((conditions & sfNotNull) && !f->IsNull()) ||
                ((conditions & sfModified) && f->Modified()) || ((conditions & sfPrime) && f->Prime()) ||
                ((conditions & sfSelectMark) && f->SelectMark()) ||
                ((conditions & sfChangedSinceLoad) && f->ChangedSinceLoad()) ||
                ((conditions & sfApplyAlways) && f->ApplyAlways());
    if (take) list.push_back(f.get());
  }
}

int32_t TWorkItem::NewTempKey() { return NextTempKey(); }

int16_t TWorkItem::NewTempSmallKey() { return NextTempSmallKey(); }

std::string TWorkItem::DeletedText(std::string_view text) { return "Deleted - " + std::string(text); }

bool TWorkItem::IsFieldMasked(const TWorkItemField& field) const {
  // Without a broker, every field counts as masked.
  if (context_ == nullptr) return true;
  return context_->IsFieldMasked(*this, field);
}

}  // namespace kestrin::workitems
