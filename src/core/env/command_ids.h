#pragma once

// The numbers of the main window's commands: every menu item, accelerator
// and toolbar button sends one of these, the check marks are keyed by them,
// and the document's "View" keys name them. The table that describes each
// command and its dispatch are at the top of the core (core/app/commands.h).
namespace vabix {

namespace cmd {
// File
inline constexpr int kNew = 57600;
inline constexpr int kOpen = 57601;
inline constexpr int kImport = 5001;
inline constexpr int kErrorLogging = 4517;
inline constexpr int kDetailLogging = 4518;
inline constexpr int kKeepSource = 32792;
inline constexpr int kShowStatus = 4004;
inline constexpr int kPackReindex = 4513;
inline constexpr int kRecentFile = 57616;  // the first of the recent-file entries, 57616..57619
inline constexpr int kExit = 57665;
// Edit
inline constexpr int kCopy = 57634;
inline constexpr int kSchedule = 32782;
inline constexpr int kSetMonitored = 4516;
inline constexpr int kSetNonMonitored = 4521;
inline constexpr int kSetNew = 4522;
inline constexpr int kSetOld = 4523;
inline constexpr int kSetModified = 4526;
inline constexpr int kSetRejected = 4515;
inline constexpr int kSetViewed = 4524;
inline constexpr int kSetNonViewed = 4525;
inline constexpr int kAttendedPrefs = 32781;
inline constexpr int kUnattendedPrefs = 4520;
inline constexpr int kOptions = 32795;
// Search
inline constexpr int kSearchSelectedSubject = 4001;
inline constexpr int kSearchSelectedSearches = 4007;
inline constexpr int kSearchAllSubjects = 4006;
inline constexpr int kSearchAllMonitored = 4008;
inline constexpr int kStopSearch = 32790;
// Action
inline constexpr int kAddSubject = 4003;
inline constexpr int kAddOneSearch = 4002;
inline constexpr int kAddResult = 4005;
inline constexpr int kAddMoreSearches = 4507;
inline constexpr int kDelete = 4508;
inline constexpr int kInsert = 4512;
inline constexpr int kEdit = 4514;
inline constexpr int kLaunch = 32770;
// Write
inline constexpr int kWriteSelected = 4509;
inline constexpr int kWriteAll = 4510;
// View
inline constexpr int kToolbar = 59392;
inline constexpr int kStatusBar = 59393;
inline constexpr int kVerticalLayout = 32791;
inline constexpr int kSortByDate = 32787;
inline constexpr int kAlphabetical = 32788;
inline constexpr int kShowUrls = 4519;
inline constexpr int kIncludeNew = 4501;
inline constexpr int kIncludeModified = 4502;
inline constexpr int kIncludeOld = 4503;
inline constexpr int kIncludeRejects = 32775;
inline constexpr int kExDupTitles = 32776;
inline constexpr int kExDupUrls = 32786;
inline constexpr int kExMonitored = 32777;
inline constexpr int kExNonMonitored = 32778;
inline constexpr int kExViewed = 32779;
inline constexpr int kExNonViewed = 32780;
// Help
inline constexpr int kHelpIndex = 57666;
inline constexpr int kUsingHelp = 57668;
inline constexpr int kAbout = 57664;
inline constexpr int kHome = 32771;
// Without a menu item
inline constexpr int kNextPane = 32793;      // Right arrow
inline constexpr int kPreviousPane = 32794;  // Left arrow
inline constexpr int kPrint = 57607;
inline constexpr int kContextHelp = 57670;      // F1
inline constexpr int kContextHelpMode = 57669;  // Shift+F1
inline constexpr int kDefaultHelp = 57671;
inline constexpr int kNextWindowPane = 57680;      // F6
inline constexpr int kPreviousWindowPane = 57681;  // Shift+F6
inline constexpr int kCut = 57635;
inline constexpr int kPaste = 57637;
inline constexpr int kUndo = 57643;
// The status bar's fixed panes.
inline constexpr int kIncludePane = 2001;
inline constexpr int kExcludePane = 2003;
inline constexpr int kCountPane = 2002;
}  // namespace cmd

}  // namespace vabix
