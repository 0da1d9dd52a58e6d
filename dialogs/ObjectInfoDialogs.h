#pragma once
// What lies under the cursor: the chart objects found there as a tree
// beside their attributes, a stored object's description with its editable
// name and notes, and the small popup with a light's characteristics.
#include <memory>

#include "dialogs/MapDialog.h"
#include "platform/framework/Dialog.h"

class TMapWindow;
class TObjInfo;
class TObjectInfoDialog;

// The tree of the chart objects on control 301.
class TObjView : public TTreeView {
public:
    TObjView(TObjectInfoDialog* dialog, int id);
    void SetupWindow() override;
    // Inserts the node with its label and, depth first, its children under it.
    HTREEITEM InsertItems(TObjInfo* node, HTREEITEM parent, HTREEITEM after);

private:
    TObjectInfoDialog* dialog_;
};

// "Map object information" (template 3), modal; owns the tree it shows.
class TObjectInfoDialog : public TDialog {
public:
    TObjectInfoDialog(TMapWindow* chart, int x, int y, TObjInfo* root);
    ~TObjectInfoDialog() override;
    void SetupWindow() override;
    void CleanupWindow() override;
    long EvNotify(unsigned ctlId, unsigned code, void* data) override;
    // The selected node's chart object drawn highlighted into the chart
    // buffer, for lights only.
    void HighlightObject();

    TMapWindow* Chart;
    std::unique_ptr<TObjInfo> Root;
    TObjInfo* Selected = nullptr;
    TObjView* ObjView;
    TRichEdit* Text;
    int X, Y;  // the point asked about, screen pixels
};

// The stored object's information (template 4), modal: description of the
// picked object and point, its name and its notes written back on OK.
class TDbInfoDialog : public TDialog {
public:
    TDbInfoDialog(TMapWindow* chart, int x, int y);
    ~TDbInfoDialog() override;
    void SetupWindow() override;
    bool CanClose() override;
    void CleanupWindow() override;
    // Button 404: the chart objects at the same point instead; nothing here
    // is written.
    void CmMapObjectInfo();

    TMapWindow* Chart;
    int X, Y;
    TEdit* Name;           // 403
    TRichEdit* Description;  // 401
    TRichEdit* Notes;        // 402

    DECLARE_RESPONSE_TABLE(TDbInfoDialog);
};

// The light popup (template 23) at the chart window's top right, modeless,
// kept in TMapWindow::LightDlg.
class TLightDlg : public TMapDialog {
public:
    TLightDlg(TMapWindow* chart, int resId = 23);
    ~TLightDlg() override;
    void SetupWindow() override;
    bool CanClose() override;
    void CleanupWindow() override;

    // Null once the popup has let go of the chart window's pointer to it:
    // a chart window being destroyed is not touched again.
    TMapWindow* Chart;
    TStatic* Title;  // 2301
    TStatic* Texts;  // 2302

private:
    void Detach();
};

// The notes record is missing for the object the dialog shows.
extern bool gInfoRecordMissing;

// The description of gPickedIdRecord and its picked point as the stored
// object dialog shows it (tracks move gHitPoint to the point's number).
std::string DescribeStoredObject();
// The second line of the light popup from gLightInfoTexts.
std::string LightPopupText();

// Lets the chart window and the store open these dialogs.
void InstallObjectInfoDialogs();
