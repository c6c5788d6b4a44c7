// File dialogs. Each keeps its FileName from run to run and opens showing it.
#pragma once

#include <string>

#include "classes.h"

namespace forms {

enum TOpenOption : unsigned {
    ofHideReadOnly = 1u << 0,
    ofAllowMultiSelect = 1u << 1,
    ofEnableSizing = 1u << 2,
    ofOverwritePrompt = 1u << 3,
};

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner);

    // Runs the dialog modally; true when closed with OK. After OK, FileName is the chosen path
    // (the first of several) and FilterIndex the filter used; after Cancel both stay.
    bool Execute();

    std::string FileName() const { return fileName_; }
    void SetFileName(const std::string& name) { fileName_ = name; }
    // "Description|patterns|Description|patterns...", patterns separated by ";".
    std::string Filter() const { return filter_; }
    void SetFilter(const std::string& filter) { filter_ = filter; }
    // 1-based.
    int FilterIndex() const { return filterIndex_; }
    void SetFilterIndex(int index) { filterIndex_ = index; }
    // Added, without its dot, to a name typed without an extension.
    std::string DefaultExt() const { return defaultExt_; }
    void SetDefaultExt(const std::string& ext) { defaultExt_ = ext; }
    unsigned Options() const { return options_; }
    void SetOptions(unsigned options) { options_ = options; }

protected:
    virtual bool Saving() const { return false; }

private:
    std::string fileName_;
    std::string filter_;
    int filterIndex_ = 1;
    std::string defaultExt_;
    unsigned options_ = ofHideReadOnly | ofEnableSizing;
};

class TSaveDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;

protected:
    bool Saving() const override { return true; }
};

}  // namespace forms
