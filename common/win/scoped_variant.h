// Owns one VARIANT for a scope: initialised empty, cleared (freeing a BSTR
// or releasing an interface it holds) on destruction. Windows only.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

class ScopedVariant {
public:
    ScopedVariant() { VariantInit(&value_); }
    ~ScopedVariant() { VariantClear(&value_); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

    // For out parameters such as IPropertyBag::Read.
    VARIANT* get() { return &value_; }

    // The text of a BSTR value, its embedded nulls included; empty for any
    // other type or a null string.
    std::wstring text() const {
        if (value_.vt != VT_BSTR || value_.bstrVal == nullptr) return {};
        return std::wstring(value_.bstrVal, SysStringLen(value_.bstrVal));
    }

private:
    VARIANT value_;
};
