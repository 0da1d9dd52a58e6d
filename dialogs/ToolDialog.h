#pragma once
// The settings dialog: six pages on one template (2D / 3D, Chart, Boat,
// Screen, Data, Log). Opening copies the settings into the controls; OK
// checks every typed number and then copies them back. The Data page runs
// the backup, restore and delete jobs, the Log page shows and deletes the
// daily logs.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "dialogs/MapDialog.h"
#include "platform/win/LogFiles.h"

inline constexpr int kToolPageCount = 6;
// The controls shown and enabled with each page, in their order.
std::span<const int> ToolPageControls(int page);

// One step of the 2D / 3D page's up-downs; `up` for the upper arrow.
// Depth To counts 1100 for "auto".
int StepDepthFrom(int from, int to, bool up);
int StepDepthTo(int to, int from, bool up);
int StepContourInterval(int interval, bool up);
// Metres x 100.
int StepTransducerDepth(int hundredths, bool up);
int StepDepthCorrection(int hundredths, bool up);

// A decimal number of metres with at most two decimals (a sign allowed,
// blanks around it) as hundredths, read exactly; nothing for anything else.
std::optional<int> HundredthsValue(const std::string& text);
// A whole number with an optional sign (blanks around it); nothing for
// anything else.
std::optional<long> IntegerValue(const std::string& text);

// The choices of a data job, as kept in gCopyJob while its area is marked.
struct DataJobChoices {
    bool copyOut = false, copyIn = false, remove = false;
    bool diskette = false, file = false;
    bool tracks = false, routes = false, symbols = false, lines = false, depths3D = false;
    bool password = false;
};
void PackCopyJob(const DataJobChoices& job, uint32_t words[2]);
DataJobChoices UnpackCopyJob(const uint32_t words[2]);

class TToolDlg : public TMapDialog {
public:
    explicit TToolDlg(TWindow* chartWindow, int resId = 11);
    ~TToolDlg() override;
    void SetupWindow() override;
    bool CanClose() override;

    void ShowPage(int page);
    void EvTabSelChange(TNotify& n);

    // 2D / 3D, Chart, Boat and Screen pages.
    void OpenNearestTidePort();
    bool EvDeltaPosDepthFrom(TNmUpDown& n);
    bool EvDeltaPosDepthTo(TNmUpDown& n);
    bool EvDeltaPosContour(TNmUpDown& n);
    bool EvDeltaPosTransducer(TNmUpDown& n);
    bool EvDeltaPosCorrection(TNmUpDown& n);

    // Screen page's COG and HDT, the depth survey, the Data and Log pages
    // (dialogs/ToolDialogData.cpp).
    void CmCog();
    void CmHdt();
    void CmSurveyStart();
    void CmSurveyStop();
    void CmCopyOut();
    void CmCopyIn();
    void CmDeleteData();
    void EnableObjectChoices();
    void ShowMediumInfo();
    void ExecuteCopyDelete();
    void CmLogText();
    void CmLogDelete();
    // A data file chosen into gFilePath and gFileTitle; false when none was.
    bool ChooseDataFile();
    // True when the log viewer is still open (it is then brought forward).
    bool FindLogViewer();
    void SaveDescription();

    TTabControl* Tabs;
    THSlider* OffCentreSlider = nullptr;   // 11203, over 11201
    THSlider* SensitivitySlider = nullptr; // 11204, over 11202
    TUpDown* UpDowns[11];
    TRichEdit* Description;
    TComboBox* LogList;
    TComboBox* ContourColour;
    TComboBox* DepthScale;
    TStatic* TideStation;

    // Where the shown description belongs ("txt" files only); empty while
    // the text belongs to no file.
    const std::string& DescriptionPath() const { return descriptionPath_; }
    const TextViewer& LogViewer() const { return viewer_; }

    DECLARE_RESPONSE_TABLE(TToolDlg);

private:
    void FillPages();
    // The numbers of the pages checked and read; false (with the refusal
    // shown on the field's page) when one is not taken.
    bool ReadNumbers();
    void StoreSettings();
    void SetDataChoices(const DataJobChoices& job);
    DataJobChoices DataChoices() const;
    // The choices of a job as the controls hold them, run to the end.
    void RunJob(const DataJobChoices& job, bool timeColour, bool area);
    // The description as read from a file (its first 2200 bytes).
    void ShowDescription(const std::string& text, const std::string& path);
    void SetDepthText(int id, int value, bool isTo);
    // The description and date of the medium; `choose` first asks for the
    // data file (the button does, a copy out does not).
    void ShowMedium(bool choose);

    struct ReadValues {
        int depthFrom = 0, depthTo = 0, verticalFactor = 0, contourInterval = 0;
        int transducerDepth = 0, depthCorrection = 0;
        int waypointRadius = 0, courseVector = 0, maxDeviation = 0, variation = 0;
        int depthLimit = 0;
    };
    ReadValues read_;
    // What each numeric field showed when the dialog opened, with its value:
    // a field left as shown keeps its value unchecked.
    struct Shown {
        int id;
        std::string text;
        int value;
    };
    std::vector<Shown> shown_;
    const Shown* ShownField(int id) const;

    int page_ = 0;
    bool descriptionFlag_ = false;
    std::string descriptionPath_;
    TextViewer viewer_;
};

// Lets the chart window open the dialog (command 136, and again after an
// area was marked for a data job).
void InstallToolDialog();
