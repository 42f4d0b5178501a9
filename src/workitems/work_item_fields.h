#pragma once
// The typed work-item fields: one class per column kind, each with its value,
// the value kept by SaveState, a default, and (integers and strings) the old
// value the server last held for the row.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "platform/currency.h"
#include "platform/date_time.h"
#include "platform/stream.h"
#include "workitems/work_item.h"

namespace kestrin::workitems {

// Shared value handling of the typed fields. Derived is the concrete class
// (its SetValue is the one ApplyDefault uses).
template <class Derived, class T>
class TWorkItemValueField : public TWorkItemField {
 public:
  using ValueType = T;
  using TWorkItemField::TWorkItemField;

  const T& Value() const { return value_; }
  // When v equals the value and the field is not null, nothing; else value
  // := v, not null, MarkChanged.
  void SetValue(const T& v) {
    if (!isNull_ && v == value_) return;
    value_ = v;
    isNull_ = false;
    MarkChanged();
  }
  const T& Default() const { return default_; }
  // Default := v, HasDefault := True.
  void SetDefault(const T& v) {
    default_ = v;
    hasDefault_ = true;
  }
  void ApplyDefault() override { static_cast<Derived*>(this)->SetValue(default_); }
  void SaveState() override {
    TWorkItemField::SaveState();
    saved_ = value_;
  }
  void RestoreState() override {
    TWorkItemField::RestoreState();
    value_ = saved_;
  }
  void ClearValue() override { value_ = T{}; }
  void Assign(const TWorkItemField& source) override {
    TWorkItemField::Assign(source);
    if (typeid(source) == typeid(*this)) AssignValues(static_cast<const Derived&>(source));
  }
  bool IsEqual(const TWorkItemField& other) const override {
    return typeid(other) == typeid(*this) && static_cast<const Derived&>(other).value_ == value_;
  }

 protected:
  virtual void AssignValues(const Derived& source) {
    value_ = source.value_;
    saved_ = source.saved_;
    default_ = source.default_;
  }

  T value_{};
  T saved_{};
  T default_{};
};

// The same with an old value (the value the server last held).
template <class Derived, class T>
class TWorkItemOldValueField : public TWorkItemValueField<Derived, T> {
 public:
  using TWorkItemValueField<Derived, T>::TWorkItemValueField;

  const T& OldValue() const { return old_; }
  void SyncOldValue() override {
    if (old_ != this->value_) {
      old_ = this->value_;
      this->MarkChanged();
    }
  }

 protected:
  void AssignValues(const Derived& source) override {
    TWorkItemValueField<Derived, T>::AssignValues(source);
    old_ = source.old_;
  }

  T old_{};
};

// 32-bit signed integer; stream: Integer value, Integer old value.
class TWorkItemIntegerField : public TWorkItemOldValueField<TWorkItemIntegerField, int32_t> {
 public:
  using TWorkItemOldValueField::TWorkItemOldValueField;
  std::string_view ClassName() const override { return "TWorkItemIntegerField"; }
  std::string GetAsText() const override;
  // Raises platform::EConvertError on text that is not an integer.
  void SetAsText(std::string_view text) override;
  void ReadValue(common::ThvStreamInt& reader) override;
  void WriteValue(common::ThvStreamInt& writer) const override;
};

// 16-bit signed integer; stream: Word value, Word old value.
class TWorkItemSmallIntField : public TWorkItemOldValueField<TWorkItemSmallIntField, int16_t> {
 public:
  using TWorkItemOldValueField::TWorkItemOldValueField;
  std::string_view ClassName() const override { return "TWorkItemSmallIntField"; }
  std::string GetAsText() const override;
  // Raises platform::EConvertError on text that is not an integer of 16 bits.
  void SetAsText(std::string_view text) override;
  void ReadValue(common::ThvStreamInt& reader) override;
  void WriteValue(common::ThvStreamInt& writer) const override;
};

// Text; stream: String value, String old value. Trim and EmptyIsNull are on
// after Initialize.
class TWorkItemStringBaseField : public TWorkItemOldValueField<TWorkItemStringBaseField, std::string> {
 public:
  using TWorkItemOldValueField::TWorkItemOldValueField;
  std::string_view ClassName() const override { return "TWorkItemStringBaseField"; }
  // Acts when text differs from the value or the field is null: value :=
  // text (trimmed with Trim); a non-empty value (or any with EmptyIsNull
  // off) makes the field not null and marks it changed; an empty value with
  // EmptyIsNull on makes it null.
  void SetValue(std::string_view text);
  // Value := text (trimmed with Trim), old value := text untrimmed; IsNull and Modified stay.
  virtual void StoreValue(std::string_view text);
  bool Trim() const { return trim_; }
  void SetTrim(bool value);
  bool EmptyIsNull() const { return emptyIsNull_; }
  void SetEmptyIsNull(bool value);
  std::string GetAsText() const override { return value_; }
  void SetAsText(std::string_view text) override;
  void ReadValue(common::ThvStreamInt& reader) override;
  void WriteValue(common::ThvStreamInt& writer) const override;
  // Any string-field class with the same value (case-sensitive).
  bool IsEqual(const TWorkItemField& other) const override;
  void Initialize() override;

 private:
  bool trim_ = true;
  bool emptyIsNull_ = true;
};

// The string classes differ only in name (and masking, below); they share
// the base's value handling, so Assign between them copies the value.
class TWorkItemStringField : public TWorkItemStringBaseField {
 public:
  using TWorkItemStringBaseField::TWorkItemStringBaseField;
  std::string_view ClassName() const override { return "TWorkItemStringField"; }
};

class TWorkItemXMLField : public TWorkItemStringBaseField {
 public:
  using TWorkItemStringBaseField::TWorkItemStringBaseField;
  std::string_view ClassName() const override { return "TWorkItemXMLField"; }
};

// A string with a key; no cipher runs on it in this program: the value
// travels and stays as it is.
class TWorkItemCryptStringField : public TWorkItemStringBaseField {
 public:
  using TWorkItemStringBaseField::TWorkItemStringBaseField;
  std::string_view ClassName() const override { return "TWorkItemCryptStringField"; }
  const std::string& Key() const { return key_; }
  void SetKey(std::string key) { key_ = std::move(key); }

 private:
  std::string key_;
};

class TWorkItemMaskedStringField : public TWorkItemCryptStringField {
 public:
  using TWorkItemCryptStringField::TWorkItemCryptStringField;
  std::string_view ClassName() const override { return "TWorkItemMaskedStringField"; }
  // The owner's IsFieldMasked for this field.
  bool IsMasked() const override;
};

class TWorkItemMaskedCreditCardStringField : public TWorkItemMaskedStringField {
 public:
  using TWorkItemMaskedStringField::TWorkItemMaskedStringField;
  std::string_view ClassName() const override { return "TWorkItemMaskedCreditCardStringField"; }
  // While masked, a text longer than 4 characters is stored as "*" for all
  // but its last 4 characters.
  void StoreValue(std::string_view text) override;
};

// Boolean; stream: 1 byte. Text "True"/"False".
class TWorkItemBooleanField : public TWorkItemValueField<TWorkItemBooleanField, bool> {
 public:
  using TWorkItemValueField::TWorkItemValueField;
  std::string_view ClassName() const override { return "TWorkItemBooleanField"; }
  std::string GetAsText() const override { return value_ ? "True" : "False"; }
  // "True"/"False" in any case, or a number (0 false); else platform::EConvertError.
  void SetAsText(std::string_view text) override;
  void ReadValue(common::ThvStreamInt& reader) override;
  void WriteValue(common::ThvStreamInt& writer) const override;
};

// Date-time; stream: 8-byte double. ZeroIsNull is on after Initialize.
class TWorkItemDateTimeField : public TWorkItemValueField<TWorkItemDateTimeField, platform::TDateTime> {
 public:
  using TWorkItemValueField::TWorkItemValueField;
  std::string_view ClassName() const override { return "TWorkItemDateTimeField"; }
  // A negative value or one that is not a number, or 0 with ZeroIsNull,
  // makes the field null; else as the other typed fields.
  void SetValue(platform::TDateTime v);
  bool ZeroIsNull() const { return zeroIsNull_; }
  void SetZeroIsNull(bool value) { zeroIsNull_ = value; }
  // '' when 0, else "dd/mm/yyyy hh:nn:ss" (time left out at midnight).
  std::string GetAsText() const override;
  // "dd/mm/yyyy[ hh:nn[:ss]]" or "hh:nn[:ss]"; else platform::EConvertError.
  void SetAsText(std::string_view text) override;
  void ReadValue(common::ThvStreamInt& reader) override;
  void WriteValue(common::ThvStreamInt& writer) const override;
  void Initialize() override;

 private:
  bool zeroIsNull_ = true;
};

// A memory stream or none; stream: length-prefixed bytes. Text "<DATA>".
class TWorkItemBlobField : public TWorkItemField {
 public:
  using TWorkItemField::TWorkItemField;
  std::string_view ClassName() const override { return "TWorkItemBlobField"; }
  // The value's stream, or nullptr.
  platform::TMemoryStream* Value() const { return value_.get(); }
  // The value's bytes ('' without a stream).
  std::string Bytes() const;
  // The value receives a copy of the whole of source; not null; marked changed.
  void SetValue(platform::TStream& source);
  void SetValue(std::string_view bytes);
  void ApplyDefault() override {}
  void SaveState() override;
  void RestoreState() override;
  std::string GetAsText() const override { return "<DATA>"; }
  // The text's bytes become the value.
  void SetAsText(std::string_view text) override;
  void ReadValue(common::ThvStreamInt& reader) override;
  void WriteValue(common::ThvStreamInt& writer) const override;
  void ClearValue() override { value_.reset(); }
  // Always False.
  bool IsEqual(const TWorkItemField&) const override { return false; }
  void Assign(const TWorkItemField& source) override;

 private:
  std::unique_ptr<platform::TMemoryStream> value_;
  std::unique_ptr<platform::TMemoryStream> saved_;
};

// A blob with a key (no cipher runs on it in this program).
class TWorkItemEncryptedBlobField : public TWorkItemBlobField {
 public:
  TWorkItemEncryptedBlobField(TWorkItem* owner, std::string name, bool prime, bool selectMark, bool applyAlways,
                              std::string key = {})
      : TWorkItemBlobField(owner, std::move(name), prime, selectMark, applyAlways), key_(std::move(key)) {}
  std::string_view ClassName() const override { return "TWorkItemEncryptedBlobField"; }
  const std::string& Key() const { return key_; }

 private:
  std::string key_;
};

// Currency (value x 10000); stream: 8 bytes, the scaled integer.
class TWorkItemCurrencyField : public TWorkItemValueField<TWorkItemCurrencyField, platform::Currency> {
 public:
  using TWorkItemValueField::TWorkItemValueField;
  std::string_view ClassName() const override { return "TWorkItemCurrencyField"; }
  std::string GetAsText() const override;
  // The text as a number x 10000, rounded half to even; 0 when not a number.
  void SetAsText(std::string_view text) override;
  void ReadValue(common::ThvStreamInt& reader) override;
  void WriteValue(common::ThvStreamInt& writer) const override;
};

// Double; stream: 8-byte double.
class TWorkItemFloatField : public TWorkItemValueField<TWorkItemFloatField, double> {
 public:
  using TWorkItemValueField::TWorkItemValueField;
  std::string_view ClassName() const override { return "TWorkItemFloatField"; }
  std::string GetAsText() const override;
  // Raises platform::EConvertError on text that is not a number.
  void SetAsText(std::string_view text) override;
  void ReadValue(common::ThvStreamInt& reader) override;
  void WriteValue(common::ThvStreamInt& writer) const override;
};

// A new field of kind for owner (not yet added to it).
std::unique_ptr<TWorkItemField> CreateWorkItemField(TWorkItemFieldKind kind, TWorkItem* owner, std::string name,
                                                    bool prime, bool selectMark, bool applyAlways);

}  // namespace kestrin::workitems
