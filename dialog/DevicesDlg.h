// The Devices dialog, opened from the main dialog's system menu: the
// mount's line, the camera and the folders for pictures and recordings,
// each chosen from what is plugged in or typed in, and applied by OK at
// once, with no restart.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/Afx.h"
#include "platform/setup/DeviceSetup.h"
#include "res/resource.h"

class CDevicesDlg : public CDialog {
public:
    // scan: where the devices are looked for (tests give a tree).
    explicit CDevicesDlg(CWnd* pParent = nullptr, plat::DeviceScan scan = {});
    ~CDevicesDlg() override;
    enum { IDD = IDD_DEVICES };

    // How often the states shown are read again while the dialog is open.
    static constexpr UINT STATE_TIMER_ID = 1;
    static constexpr UINT STATE_PERIOD_MS = 500;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // Applies the four choices. One refused keeps the dialog open: its
    // field gets the focus and its state field says why; the others are
    // applied all the same.
    void OnOK() override;
    void OnDestroy();
    void OnTimer(UINT nIDEvent);
    void OnMountSelChange();
    void OnCameraSelChange();
    void OnMountPathChange();
    void OnCameraSourceChange();
    LRESULT OnListsChanged(WPARAM wParam, LPARAM lParam);

private:
    // A field's text for a value from outside: shown escaped, and while the
    // field still shows it, the value itself is what OK applies (a device
    // the environment names with a line break in it is no change).
    class CShownValue {
    public:
        void Set(const std::string& value);
        const CString& Shown() const { return m_strShown; }
        std::string Wanted(const CString& strField) const;

    private:
        std::string m_value;
        CString m_strShown;
    };

    // The mount's controls or the camera's, and what they show.
    struct CDevice {
        CDevice(UINT list, UINT origin, UINT state) : nList(list), nOrigin(origin), nState(state) {}
        UINT nList, nOrigin, nState;
        CComboBox list;
        CEdit field;
        CString strField;
        CShownValue value;
        std::vector<plat::DeviceEntry> entries;
        CString strRefused;  // why OK refused the field's text, escaped
    };

    // The list's items, the one the field names selected.
    void FillList(CDevice& device, const std::vector<plat::DeviceEntry>& entries);
    void SelectFieldsEntry(CDevice& device);
    void TakeSelection(CDevice& device);
    // The origins and states as they stand now, each refusal first.
    void ShowStates();
    void ShowState(CDevice& device, const plat::ChoiceView& choice, const plat::StateView& state);
    void SetTextIfChanged(int nID, const CString& strText);
    CString FolderLine(UINT nFormat, const plat::FolderView& folder) const;

    CDevice m_mount{IDC_MOUNT_LIST, IDC_MOUNT_ORIGIN, IDC_MOUNT_STATE};
    CDevice m_camera{IDC_CAMERA_LIST, IDC_CAMERA_ORIGIN, IDC_CAMERA_STATE};
    CEdit m_picturesField;
    CEdit m_videosField;
    CString m_strPictures;
    CString m_strVideos;
    CShownValue m_pictures;
    CShownValue m_videos;
    CString m_strFoldersRefused;
    // Made with the window, which its lists' news are posted to.
    std::unique_ptr<plat::DevicesModel> m_pModel;
    plat::DeviceScan m_scan;

    DECLARE_MESSAGE_MAP()
};
