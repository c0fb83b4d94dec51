// ExamData Type and SeriesData Type blocks, shared by raw and image reports.
#include "blocks.h"
#include "rows.h"

namespace report {
namespace exam {

using Src = GEExamData;

// Each row joins a condition (kAlways, or le or eq with a number), a lineform printer, the label
// written before the value, and the GEExamData field the value comes from. The label is written as
// it stands, so its trailing ": " is part of the report text. A row with the number form needs an
// arithmetic field: putNumber's static_assert rejects char, signed char, unsigned char and bool at
// compile time. The stamp and ctimeLine forms take an int32_t second count, and the ctime text's
// own newline ends the line. The uid form takes the field in its packed form.
const ReportRow<Src> kRows[] = {
    RPT(kAlways, number, "...Exam number: ", examNumber),
    RPT(kAlways, text, "...Exam description: ", examDescription),
    RPT(kAlways, stamp, "...Exam date/time stamp: ", examDateTime),
    RPT(kAlways, number, "...Start time (secs) of first axial in exam: ", firstAxialStartTime),
    RPT(kAlways, number, "...Cell number at theta: ", cellNumberAtTheta),
    RPT(kAlways, number, "...Cell spacing: ", cellSpacing),
    RPT(kAlways, number, "...Distance from source to detector: ", distanceSourceDetector),
    RPT(kAlways, number, "...Distance from source to iso: ", distanceSourceIso),
    RPT(kAlways, number, "...Indicates number of updates to header: ", numHeaderUpdates),
    RPT(kAlways, number, "...Exam complete flag: ", examCompleteFlag),
    RPT(kAlways, number, "...Last series number used: ", lastSeriesNumberUsed),
    RPT(kAlways, number, "...Number of series archived: ", numSeriesArchived),
    RPT(kAlways, number, "...Number of series existing: ", numSeriesExisting),
    RPT(kAlways, number, "...Number of unstored series: ", numUnstoredSeries),
    RPT(kAlways, number, "...Number of unarchived series: ", numUnarchivedSeries),
    RPT(kAlways, number, "...Number of prospective/scout series: ", numProspectiveScoutSeries),
    RPT(kAlways, number, "...Last model number used: ", lastModelNumberUsed),
    RPT(kAlways, number, "...Number of 3D models: ", num3dModels),
    RPT(kAlways, number, "...Number of cells in detector: ", numCellsInDetector),
    RPT(kAlways, number, "...Magnet strength (in Gauss): ", magnetStrength),
    RPT(kAlways, number, "...Patient weight: ", patientWeight),
    RPT(kAlways, ctimeLine, "...Date/Time of last change: ", lastChangeDateTime),
    RPT(kAlways, number, "...The make-unique flag: ", makeUniqueFlag),
    RPT(kAlways, number, "...Detector type: ", detectorType),
    RPT(kAlways, number, "...Tube type: ", tubeType),
    RPT(kAlways, number, "...DAS type: ", dasType),
    RPT(kAlways, number, "...Number of decon kernels: ", numDeconKernels),
    RPT(kAlways, number, "...Number of elements in a decon kernel: ", numElementsDeconKernel),
    RPT(kAlways, number, "...Decon kernel density: ", deconKernelDensity),
    RPT(kAlways, number, "...Decon kernel stepsize: ", deconKernelStepsize),
    RPT(kAlways, number, "...Decon kernel shift count: ", deconKernelShiftCount),
    RPT(kAlways, number, "...Patient age (years, months or days): ", patientAge),
    RPT(kAlways, number, "...Patient age notation: ", patientAgeNotation),
    RPT(kAlways, number, "...Patient sex: ", patientSex),
    RPT(kAlways, number, "...Exam format: ", examFormat),
    RPT(kAlways, number, "...Trauma flag: ", traumaFlag),
    RPT(kAlways, number, "...Non-zero indicates protocol exam: ", protocolExamFlag),
    RPT(kAlways, number, "...Study has complete info (DICOM/genesis): ", studyHasCompleteInfo),
    RPT(kAlways, text, "...Patient History: ", patientHistory),
    RPT(kAlways, text, "...Referring physician: ", referringPhysician),
    RPT(kAlways, text, "...Diagnostician/Radiologist: ", diagnosticianRadiologist),
    RPT(kAlways, text, "...Operator: ", operatorName),
    RPT(kAlways, text, "...Exam type: ", examType),
    RPT(kAlways, text, "...Creator suite and host: ", creatorSuiteHost),
    RPT(kAlways, text, "...Process that allocated this record: ", allocatingProcess),
    RPT(kAlways, text, "...Disk ID for this exam: ", diskId),
    RPT(kAlways, text, "...Hospital name: ", hospitalName),
    RPT(kAlways, text, "...Suite ID for this exam: ", suiteId),
    RPT(kAlways, text, "...Genesis version - created: ", genesisVersionCreated),
    RPT(kAlways, text, "...Genesis version - now: ", genesisVersionNow),
    RPT(kAlways, text, "...Unique system ID: ", uniqueSystemId),
    RPT(kAlways, text, "...Unique service ID: ", uniqueServiceId),
    RPT(kAlways, text, "...Mobile location number: ", mobileLocationNumber),
    RPT(kAlways, uid, "...Study entity unique ID: ", studyEntityUid),
    RPT(kAlways, uid, "...Ref SOP class UID: ", refSopClassUid),
    RPT(kAlways, uid, "...Ref SOP instance UID: ", refSopInstanceUid),
    RPT(kAlways, text, "...Patient name (FF): ", patientNameFf),
    RPT(kAlways, text, "...Patient ID (FF): ", patientIdFf),
    RPT(kAlways, text, "...Requisition number (FF): ", requisitionNumberFf),
    RPT(kAlways, text, "...Date of birth: ", dateOfBirth),
    RPT(kAlways, uid, "...Genesis exam UID: ", genesisExamUid),
    RPT(kAlways, text, "...Genesis exam number: ", genesisExamNumber),
    RPT(le(7), number, "...Patient status: ", patientStatus),
    RPT(le(9), keyList, "...Series keys for this exam: ", seriesKeys),
    RPT(le(9), keyList, "...Unstored series keys for this exam: ", unstoredSeriesKeys),
    RPT(le(9), keyList, "...Unarchived series keys for this exam: ", unarchivedSeriesKeys),
    RPT(le(9), keyList, "...Prospective/Scout series keys for this exam: ", scoutSeriesKeys),
    RPT(le(9), keyList, "...3D model keys for exam: ", modelKeys3d),
    RPT(le(13), number, "...Exam record checksum: ", examRecordChecksum),
    RPT(le(13), text, "...Requisition number: ", requisitionNumber),
    RPT(le(13), text, "...Patient ID for this exam: ", patientId),
    RPT(le(13), text, "...Patient name: ", patientName),
};

}  // namespace exam

namespace series {

using Src = GESeriesData;

// The series rows follow the same pattern as the exam rows. The conditional rows (le(9), then
// le(13)) sit after all the kAlways rows. Each RPT_4F row reads four fields and passes them to
// lineform::echo in its parameter order: alpha, beta, window, level. Echo writes them after the
// label separated by ", ", with no closing bracket, then ends the line. The RPT2L row carries two
// label parts, because referenceUids takes a first and a second label around its list of UID
// strings.
const ReportRow<Src> kRows[] = {
    RPT(kAlways, number, "...Exam number: ", examNumber),
    RPT(kAlways, number, "...Series number: ", seriesNumber),
    RPT(kAlways, text, "...Series description: ", seriesDescription),
    RPT(kAlways, ctimeLine, "...Allocation series data/time stamp: ", allocationSeriesDateTime),
    RPT(kAlways, ctimeLine, "...Actual series data/time stamp: ", actualSeriesDateTime),
    RPT(kAlways, number, "...PixelData size - as stored: ", pixelDataSizeStored),
    RPT(kAlways, number, "...PixelData size - compressed: ", pixelDataSizeCompressed),
    RPT(kAlways, number, "...PixelData size - uncompressed: ", pixelDataSizeUncompressed),
    RPT(kAlways, number, "...Horizontal landmark: ", horizontalLandmark),
    RPT(kAlways, number, "...First scan location (L/S): ", firstScanLocation),
    RPT(kAlways, number, "...Last scan location (L/S): ", lastScanLocation),
    RPT(kAlways, text, "...RAS letter for first scan location (L/S): ", firstLocationRasLetter),
    RPT(kAlways, text, "...RAS letter for last scan location (L/S): ", lastLocationRasLetter),
    RPT(kAlways, number, "...Series complete flag: ", seriesCompleteFlag),
    RPT(kAlways, number, "...Number of images archived: ", numImagesArchived),
    RPT(kAlways, number, "...Last image number used: ", lastImageNumberUsed),
    RPT(kAlways, number, "...Number of images existing: ", numImagesExisting),
    RPT(kAlways, number, "...Indicates number of updates to header: ", numHeaderUpdates),
    RPT(kAlways, number, "...Number of unstored images: ", numUnstoredImages),
    RPT(kAlways, number, "...Number of unarchived images: ", numUnarchivedImages),
    RPT(kAlways, number, "...Patient position: ", patientPosition),
    RPT(kAlways, number, "...Patient entry: ", patientEntry),
    RPT(kAlways, number, "...Landmark counter: ", landmarkCounter),
    RPT(kAlways, ctimeLine, "...Date/Time of last change: ", lastChangeDateTime),
    RPT_4F(kAlways, echo, "...Echo 1 alpha, beta, window, level values: ", echo1Alpha, echo1Beta, echo1Window, echo1Level),
    RPT_4F(kAlways, echo, "...Echo 2 alpha, beta, window, level values: ", echo2Alpha, echo2Beta, echo2Window, echo2Level),
    RPT_4F(kAlways, echo, "...Echo 3 alpha, beta, window, level values: ", echo3Alpha, echo3Beta, echo3Window, echo3Level),
    RPT_4F(kAlways, echo, "...Echo 4 alpha, beta, window, level values: ", echo4Alpha, echo4Beta, echo4Window, echo4Level),
    RPT_4F(kAlways, echo, "...Echo 5 alpha, beta, window, level values: ", echo5Alpha, echo5Beta, echo5Window, echo5Level),
    RPT_4F(kAlways, echo, "...Echo 6 alpha, beta, window, level values: ", echo6Alpha, echo6Beta, echo6Window, echo6Level),
    RPT_4F(kAlways, echo, "...Echo 7 alpha, beta, window, level values: ", echo7Alpha, echo7Beta, echo7Window, echo7Level),
    RPT_4F(kAlways, echo, "...Echo 8 alpha, beta, window, level values: ", echo8Alpha, echo8Beta, echo8Window, echo8Level),
    RPT(kAlways, number, "...Series type: ", seriesType),
    RPT(kAlways, number, "...Series from which prescribed: ", seriesFromWhichPrescribed),
    RPT(kAlways, number, "...Most-like plane (for L/S): ", mostLikePlane),
    RPT(kAlways, number, "...Scout or axial (for CT): ", scoutOrAxial),
    RPT(kAlways, number, "...The make-unique flag: ", makeUniqueFlag),
    RPT(kAlways, number, "...Non-zero if > 0 image used contrast(L/S): ", contrastUsed),
    RPT(kAlways, number, "...Last pulse sequence used (L/S): ", lastPulseSequenceUsed),
    RPT(kAlways, number, "...Image sort order (L/S): ", imageSortOrder),
    RPT(kAlways, number, "...Number of acquisitions: ", numAcquisitions),
    RPT(kAlways, number, "...Starting number for baselines: ", baselinesStart),
    RPT(kAlways, number, "...Ending number for baselines: ", baselinesEnd),
    RPT(kAlways, number, "...Starting number for enhanced scans: ", enhancedScansStart),
    RPT(kAlways, number, "...Ending number for enhanced scans: ", enhancedScansEnd),
    RPT(kAlways, number, "...Table position for nMR and iMR: ", tablePositionNmrImr),
    RPT(kAlways, number, "...nMR - swing angle: ", nmrSwingAngle),
    RPT(kAlways, number, "...nMR - lateral offset: ", nmrLateralOffset),
    RPT(kAlways, number, "...Gradient coil selection: ", gradientCoilSelection),
    RPT(kAlways, text, "...Genesis version - created: ", genesisVersionCreated),
    RPT(kAlways, text, "...Genesis version - now: ", genesisVersionNow),
    RPT(kAlways, text, "...Suite ID for this series: ", suiteId),
    RPT(kAlways, text, "...Process that allocated this record: ", allocatingProcess),
    RPT(kAlways, text, "...Disk ID for this series: ", diskId),
    RPT(kAlways, text, "...Primary receiver suite and host: ", primaryReceiverSuiteHost),
    RPT(kAlways, text, "...Archiver suite and host: ", archiverSuiteHost),
    RPT(kAlways, text, "...Anatomical reference: ", anatomicalReference),
    RPT(kAlways, text, "...Scan protocol name: ", scanProtocolName),
    RPT(kAlways, uid, "...Series entity unique ID: ", seriesEntityUid),
    RPT(kAlways, uid, "...Landmark unique ID: ", landmarkUid),
    RPT(kAlways, uid, "...Equipment unique ID: ", equipmentUid),
    RPT(kAlways, uid, "...Ref SOP class UID: ", refSopClassUid),
    RPT(kAlways, uid, "...Ref SOP instance UID: ", refSopInstanceUid),
    RPT(kAlways, text, "...Sched proc action item seq - value: ", schedActionItemValue),
    RPT(kAlways, text, "...Sched proc action item seq - description: ", schedActionItemDescription),
    RPT(kAlways, text, "...Sched proc action item seq - meaning: ", schedActionItemMeaning),
    RPT(kAlways, text, "...Sched proc step desc: ", schedProcStepDesc),
    RPT(kAlways, text, "...Sched proc step ID 1: ", schedProcStepId1),
    RPT(kAlways, text, "...Req proc step ID 1: ", reqProcStepId1),
    RPT(kAlways, text, "...PPS ID: ", ppsId),
    RPT(kAlways, text, "...PPS description: ", ppsDescription),
    RPT(kAlways, text, "...Req proc step ID 2: ", reqProcStepId2),
    RPT(kAlways, text, "...Req proc step ID 3: ", reqProcStepId3),
    RPT(kAlways, text, "...Sched proc step ID 2: ", schedProcStepId2),
    RPT(kAlways, text, "...Sched proc step ID 3: ", schedProcStepId3),
    RPT2L(kAlways, referenceUids, "...Dicom reference images (", " UIDS): ", dicomReferenceImages),
    RPT(le(9), keyList, "...Image keys for this series: ", imageKeys),
    RPT(le(9), keyList, "...Unstored image keys for this series: ", unstoredImageKeys),
    RPT(le(9), keyList, "...Unarchived image keys for this series: ", unarchivedImageKeys),
    RPT(le(13), number, "...Series record checksum: ", seriesRecordChecksum),
};

// The 11x tier rows are printed only through series::kTiers, where this table is paired with the
// number 4. Its text fields use rawText rather than text, except the paradigm UID, which uses the
// uid form.
const ReportRow<Src> kTier11x[] = {
    RPT(kAlways, number, "...fMRI ExpType: ", fmriExpType),
    RPT(kAlways, number, "...fMRI TrRest: ", fmriTrRest),
    RPT(kAlways, number, "...fMRI TrActive: ", fmriTrActive),
    RPT(kAlways, number, "...fMRI DumAcq: ", fmriDumAcq),
    RPT(kAlways, number, "...fMRI ExptTimePts: ", fmriExptTimePts),
    RPT(kAlways, number, "...Supplement to se_typ, see DICOM (0008,0008): ", supplementToSetyp),
    RPT(kAlways, number, "...fMRI BWRT: ", fmriBwrt),
    RPT(kAlways, rawText, "...fMRI PdgmStr: ", fmriPdgmStr),
    RPT(kAlways, rawText, "...fMRI PdgmDesc: ", fmriPdgmDesc),
    RPT(kAlways, uid, "...fMRI PdgmUID: ", fmriPdgmUID),
    RPT(kAlways, rawText, "...fMRI ApplName: ", fmriApplName),
    RPT(kAlways, rawText, "...fMRI ApplVer: ", fmriApplVer),
};

// The 12x tier rows are paired with the number 7 in kTiers. All of their string fields use the
// rawText form, and the rest use the number form, so each of those fields must be an arithmetic,
// non-char type.
const ReportRow<Src> kTier12x[] = {
    RPT(kAlways, number, "...Asset calibration series number: ", assetCalibrationSeriesNumber),
    RPT(kAlways, number, "...Asset calibration scan number: ", assetCalibrationScanNumber),
    RPT(kAlways, number, "...Product/Research/Service: ", productResearchService),
    RPT(kAlways, number, "...Pure calibration series number: ", pureCalibrationSeriesNumber),
    RPT(kAlways, number, "...Pure calibration scan number: ", pureCalibrationScanNumber),
    RPT(kAlways, rawText, "...Asset application name: ", assetApplicationName),
    RPT(kAlways, rawText, "...Scic_a values from CoilConfig.cfg: ", scicAValues),
    RPT(kAlways, rawText, "...Scic_s values from CoilConfig.cfg: ", scicSValues),
    RPT(kAlways, rawText, "...Scic_c values from CoilConfig.cfg: ", scicCValues),
    RPT(kAlways, rawText, "...PURE config parameters from pure.cfg: ", pureConfigParameters),
};

// The 15x tier has one kAlways number row and one row under eq(12). That second row is the only
// place the series block reads operatorName.
const ReportRow<Src> kTier15x[] = {
    RPT(kAlways, number, "...(IDEAL) water, fat, in-phase, and out-phase: ", idealWaterFatInOut),
    RPT(eq(12), text, "...Operator (65 character string): ", operatorName),
};

// Each RowTier gives a tier number, the name shown for it, and its row table. Here the numbers
// rise as listed: 4 for 11x, 7 for 12x and 11 for 15x. Any tier added must name an existing
// ReportRow<GESeriesData> array.
const RowTier<Src> kTiers[] = {{4, "11x", kTier11x}, {7, "12x", kTier12x}, {11, "15x", kTier15x}};

}  // namespace series

// Writes the exam block in a fixed order: banner, section offset line, then the rows. The offset
// and size reach only the offset line, and code reaches only printRows.
void printExamBlock(std::ostream& os, GEExamData& exam, int offset, int size, int code) {
  banner(os, "ExamData Type");
  offsetLine(os, "ExamData section", offset, size);
  // The exam block has no tier tables, so it ends with its main rows.
  printRows<GEExamData>(os, exam::kRows, exam, code);
}

// Writes the series block in a fixed order: banner, offset line, the main rows, then the tier
// rows. Offset and size reach only the offset line, and code is passed to both printRows and
// printTiers.
void printSeriesBlock(std::ostream& os, GESeriesData& series, int offset, int size, int code) {
  banner(os, "SeriesData Type");
  offsetLine(os, "SeriesData section", offset, size);
  printRows<GESeriesData>(os, series::kRows, series, code);
  // This call comes after printRows, so every tier row appears below the main series rows on the
  // same stream.
  printTiers<GESeriesData>(os, series::kTiers, series, code);
}

}  // namespace report
