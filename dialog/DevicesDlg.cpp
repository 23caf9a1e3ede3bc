/*
 * Keeps a list, a text field and a state field in step for each device, with the text field as the
 * value that OK applies. OnInitDialog makes the model and loads its values, then fills the lists.
 * Picking an item writes the field, and editing the field moves the list's selection; neither
 * applies anything. OnOK hands over all four values at once, while a timer and the model's posted
 * message refresh states and lists until OnDestroy drops the model.
 */
#include "dialog/DevicesDlg.h"

#include <initializer_list>

namespace {

CString Loaded(UINT nID) {
    CString str;
    str.LoadString(nID);
    return str;
}

// The lines of a state field, the empty ones left out.
CString Lines(std::initializer_list<CString> lines) {
    CString str;
    for (const CString& line : lines) {
        if (line.IsEmpty()) continue;
        // The break goes in before a line and only when text already stands, so none is left at
        // either end: an empty line, A and B give A, one break, B.
        if (!str.IsEmpty()) str += "\r\n";
        str += line;
    }
    return str;
}

}  // namespace

void CDevicesDlg::CShownValue::Set(const std::string& value) {
    m_value = value;
    m_strShown = CString(plat::DevicesModel::shown(value));
}

std::string CDevicesDlg::CShownValue::Wanted(const CString& strField) const {
    // Equality means the field was left alone or changed back, so the stored value goes out and
    // not its escaped form. Other text, an empty one included, is taken as typed.
    return strField == m_strShown ? m_value : strField.str();
}

CDevicesDlg::CDevicesDlg(CWnd* pParent, plat::DeviceScan scan)
    : CDialog(CDevicesDlg::IDD, pParent), m_scan(std::move(scan)) {}
CDevicesDlg::~CDevicesDlg() = default;

void CDevicesDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MOUNT_LIST, m_mount.list);
    DDX_Control(pDX, IDC_MOUNT_PATH, m_mount.field);
    DDX_Control(pDX, IDC_CAMERA_LIST, m_camera.list);
    DDX_Control(pDX, IDC_CAMERA_SOURCE, m_camera.field);
    DDX_Control(pDX, IDC_PICTURES_FOLDER, m_picturesField);
    DDX_Control(pDX, IDC_VIDEOS_FOLDER, m_videosField);
    DDX_Text(pDX, IDC_MOUNT_PATH, m_mount.strField);
    DDX_Text(pDX, IDC_CAMERA_SOURCE, m_camera.strField);
    DDX_Text(pDX, IDC_PICTURES_FOLDER, m_strPictures);
    DDX_Text(pDX, IDC_VIDEOS_FOLDER, m_strVideos);
}

BEGIN_MESSAGE_MAP(CDevicesDlg, CDialog)
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_CBN_SELCHANGE(IDC_MOUNT_LIST, OnMountSelChange)
    ON_CBN_SELCHANGE(IDC_CAMERA_LIST, OnCameraSelChange)
    ON_EN_CHANGE(IDC_MOUNT_PATH, OnMountPathChange)
    ON_EN_CHANGE(IDC_CAMERA_SOURCE, OnCameraSourceChange)
    ON_MESSAGE(plat::DevicesModel::kListsChanged, OnListsChanged)
END_MESSAGE_MAP()

BOOL CDevicesDlg::OnInitDialog() {
    m_pModel = std::make_unique<plat::DevicesModel>(m_hWnd, m_scan);
    const plat::ChoiceView mount = m_pModel->mount();
    const plat::ChoiceView camera = m_pModel->camera();
    m_mount.value.Set(mount.value);
    m_mount.strField = m_mount.value.Shown();
    m_camera.value.Set(camera.value);
    m_camera.strField = m_camera.value.Shown();
    m_pictures.Set(plat::DevicesModel::folder(plat::MediaKind::Pictures).value);
    m_strPictures = m_pictures.Shown();
    m_videos.Set(plat::DevicesModel::folder(plat::MediaKind::Videos).value);
    m_strVideos = m_videos.Shown();

    // Attaches the control members and copies the strings set above into the fields through
    // DoDataExchange. The lists have no window before this, so FillList has to come after it, and
    // the model and strings before it.
    CDialog::OnInitDialog();

    FillList(m_mount, m_pModel->mounts());
    FillList(m_camera, m_pModel->cameras());
    // The environment wins over the dialog: shown, not to be changed.
    for (auto [pDevice, pChoice] : {std::make_pair(&m_mount, &mount), std::make_pair(&m_camera, &camera)}) {
        if (!pChoice->fromEnvironment) continue;
        pDevice->list.EnableWindow(FALSE);
        pDevice->field.SetReadOnly(TRUE);
    }
    ShowStates();
    SetTimer(STATE_TIMER_ID, STATE_PERIOD_MS, nullptr);
    return TRUE;
}

void CDevicesDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    plat::DeviceChoices wanted;
    wanted.mount = m_mount.value.Wanted(m_mount.strField);
    wanted.camera = m_camera.value.Wanted(m_camera.strField);
    wanted.pictures = m_pictures.Wanted(m_strPictures);
    wanted.videos = m_videos.Wanted(m_strVideos);
    const plat::DeviceApply applied = plat::ApplyDeviceChoices(wanted);

    const struct {
        const plat::ChoiceResult& result;
        CString& strRefused;
        CWnd& field;
    } fields[] = {{applied.mount, m_mount.strRefused, m_mount.field},
                  {applied.camera, m_camera.strRefused, m_camera.field},
                  {applied.pictures, m_strFoldersRefused, m_picturesField},
                  {applied.videos, m_strFoldersRefused, m_videosField}};
    // Emptied before the loop because the loop appends: with the folders refused for reasons A and
    // B, their shared text becomes A and B on two lines, and without this a second OK would add to
    // the first one's reasons.
    m_mount.strRefused.Empty();
    m_camera.strRefused.Empty();
    m_strFoldersRefused.Empty();
    CWnd* pFirstRefused = nullptr;
    for (const auto& f : fields) {
        if (f.result.outcome != plat::ChoiceOutcome::Refused) continue;
        f.strRefused = Lines({f.strRefused, CString(plat::DevicesModel::shown(f.result.why))});
        // The table's order decides the focus: with the camera and the videos folder refused, the
        // camera's field gets it.
        if (pFirstRefused == nullptr) pFirstRefused = &f.field;
    }
    if (pFirstRefused == nullptr) {
        EndDialog(IDOK);
        return;
    }
    ShowStates();
    GotoDlgCtrl(pFirstRefused);
}

void CDevicesDlg::OnDestroy() {
    KillTimer(STATE_TIMER_ID);
    // No news of the lists after the window.
    m_pModel.reset();
    CDialog::OnDestroy();
}

void CDevicesDlg::OnTimer(UINT nIDEvent) {
    if (nIDEvent == STATE_TIMER_ID)
        ShowStates();
    else
        CDialog::OnTimer(nIDEvent);
}

void CDevicesDlg::OnMountSelChange() { TakeSelection(m_mount); }
void CDevicesDlg::OnCameraSelChange() { TakeSelection(m_camera); }
void CDevicesDlg::OnMountPathChange() { SelectFieldsEntry(m_mount); }
void CDevicesDlg::OnCameraSourceChange() { SelectFieldsEntry(m_camera); }

LRESULT CDevicesDlg::OnListsChanged(WPARAM, LPARAM) {
    // The model is gone once OnDestroy has run, so a message handled after that does nothing. When
    // takeLists answers false, lists and selection stay as they are.
    if (m_pModel && m_pModel->takeLists()) {
        FillList(m_mount, m_pModel->mounts());
        FillList(m_camera, m_pModel->cameras());
    }
    return 0;
}

void CDevicesDlg::FillList(CDevice& device, const std::vector<plat::DeviceEntry>& entries) {
    const CString strMarked = Loaded(IDS_DEVICES_MARKED_ENTRY);
    // Item n of the list and entries[n] have to be the same device, as TakeSelection looks up by
    // position. Items are added in this order, so the combo box must not sort them.
    device.entries = entries;
    device.list.ResetContent();
    for (const plat::DeviceEntry& entry : entries) {
        CString strItem(entry.text);
        if (!entry.mark.empty()) strItem.Format(strMarked, entry.mark.c_str(), entry.text.c_str());
        device.list.AddString(strItem);
    }
    SelectFieldsEntry(device);
}

// The list shows the entry the field names, or none: the field is what OK
// applies.
void CDevicesDlg::SelectFieldsEntry(CDevice& device) {
    if (device.list.m_hWnd == nullptr || device.field.m_hWnd == nullptr) return;
    // Read from the window, as strField is only brought up to date by UpdateData, and passed
    // through Wanted, so that a value shown escaped still finds its entry.
    const std::string wanted = device.value.Wanted(device.field.GetWindowText());
    const int nIndex = plat::DevicesModel::indexOf(device.entries, wanted);
    if (device.list.GetCurSel() != nIndex) device.list.SetCurSel(nIndex);
}

void CDevicesDlg::TakeSelection(CDevice& device) {
    const int nIndex = device.list.GetCurSel();
    if (nIndex < 0 || nIndex >= static_cast<int>(device.entries.size())) return;
    // Set comes first because SetWindowText sends a change message that runs SelectFieldsEntry,
    // which compares the field with the stored value. With the old value still there, an escaped
    // text would be looked up as typed and could miss its entry. Selecting from code sends no
    // CBN_SELCHANGE, so the round ends there.
    device.value.Set(device.entries[static_cast<std::size_t>(nIndex)].value);
    device.field.SetWindowText(device.value.Shown());
}

void CDevicesDlg::ShowStates() {
    if (!m_pModel) return;
    ShowState(m_mount, m_pModel->mount(), plat::DevicesModel::lineState());
    ShowState(m_camera, m_pModel->camera(), plat::DevicesModel::cameraState());
    const plat::FolderView pictures = plat::DevicesModel::folder(plat::MediaKind::Pictures);
    const plat::FolderView videos = plat::DevicesModel::folder(plat::MediaKind::Videos);
    SetTextIfChanged(IDC_FOLDERS_STATE, Lines({m_strFoldersRefused, FolderLine(IDS_DEVICES_PICTURES_NOW, pictures),
                                               FolderLine(IDS_DEVICES_VIDEOS_NOW, videos)}));
}

void CDevicesDlg::ShowState(CDevice& device, const plat::ChoiceView& choice, const plat::StateView& state) {
    SetTextIfChanged(static_cast<int>(device.nOrigin), CString(choice.originText));
    // A refusal is told, and so becomes the device's last message too.
    const CString strMessage(state.message);
    // With refusal R, state S and last message R the field shows R and S; with last message M it
    // shows R, S and M.
    SetTextIfChanged(static_cast<int>(device.nState),
                     Lines({device.strRefused, CString(state.state),
                            strMessage == device.strRefused ? CString() : strMessage}));
}

// A field set again scrolls back to its top: only when the text changed.
void CDevicesDlg::SetTextIfChanged(int nID, const CString& strText) {
    CString strNow;
    GetDlgItemText(nID, strNow);
    if (strNow != strText) SetDlgItemText(nID, strText);
}

CString CDevicesDlg::FolderLine(UINT nFormat, const plat::FolderView& folder) const {
    CString strLine;
    // Format takes C strings, hence c_str() on both; the resource text has to hold two string
    // fields, the folder first and its origin second.
    strLine.Format(Loaded(nFormat), folder.inUse.c_str(), folder.originText.c_str());
    if (!folder.problem.empty()) strLine += CString(" — ") + CString(folder.problem);
    return strLine;
}
