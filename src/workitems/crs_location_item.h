#pragma once
// The watched location of the data feeder (server table "CRS_LOCATION") and
// its sibling records of the same group, with the mapping between the
// server's type numbers and the booking-file kinds.
#include <cstdint>

#include "bookingtypes/booking_types.h"
#include "workitems/tw_base_item.h"
#include "workitems/work_item_fields.h"

namespace kestrin::workitems {

// Raised by CrsTypeToFileCrsType for a kind that has no server type number.
class ECRSLocationError : public EWorkItemError {
 public:
  using EWorkItemError::EWorkItemError;
};

extern const TWorkItemClass TCRSLocationClass;        // "CRS_LOCATION", 10 columns
extern const TWorkItemClass TCRSLocationExClass;      // "CRS_LOCATION", 11 columns
extern const TWorkItemClass TCRSRulesetClass;         // "CRS_RULESET"
extern const TWorkItemClass TCRSRulesetRuleClass;     // "CRS_RULESET_RULE"
extern const TWorkItemClass TCRSRulesetMappingClass;  // "CRS_RULESET_MAPPING"

// One watched location. Its cache file is one block written with flags 0.
class TCRSLocation : public TWorkItem {
 public:
  explicit TCRSLocation(TWorkItem* parent = nullptr, TWorkItemBroker* context = nullptr)
      : TCRSLocation(TCRSLocationClass, parent, context) {}
  // For cls deriving from TCRSLocationClass; raises EWorkItemError otherwise.
  TCRSLocation(const TWorkItemClass& cls, TWorkItem* parent, TWorkItemBroker* context);

  TWorkItemIntegerField& CompanyID() const { return *companyID_; }
  TWorkItemIntegerField& CRSLocationID() const { return *crsLocationID_; }
  TWorkItemIntegerField& DataFeederID() const { return *dataFeederID_; }
  TWorkItemStringField& Name() const { return *name_; }
  TWorkItemSmallIntField& CRSTypeID() const { return *crsTypeID_; }
  TWorkItemStringField& SourcePath() const { return *sourcePath_; }
  TWorkItemStringField& DestinationPath() const { return *destinationPath_; }
  TWorkItemStringField& FileMask() const { return *fileMask_; }
  TWorkItemSmallIntField& AfterLoadAction() const { return *afterLoadAction_; }
  TWorkItemBooleanField& Enabled() const { return *enabled_; }

  // The server's type number of a booking-file kind; raises ECRSLocationError
  // "TCRSLocation.CrsTypeToFileCrsType: No type conversion from %d" for
  // crsNone and crsBackOffice.
  static int32_t CrsTypeToFileCrsType(crs::TCRSType crsType);
  // The booking-file kind of a server type number; crsNone for numbers
  // without one (8, 10, 12, 15, 16, 17, negatives, above 17).
  static crs::TCRSType FileCrsTypeToCrsType(int32_t typeID);
  // FileCrsTypeToCrsType of CRSTypeID's value (0 while null).
  crs::TCRSType GetCRSType() const;

 private:
  TWorkItemIntegerField* companyID_;
  TWorkItemIntegerField* crsLocationID_;
  TWorkItemIntegerField* dataFeederID_;
  TWorkItemStringField* name_;
  TWorkItemSmallIntField* crsTypeID_;
  TWorkItemStringField* sourcePath_;
  TWorkItemStringField* destinationPath_;
  TWorkItemStringField* fileMask_;
  TWorkItemSmallIntField* afterLoadAction_;
  TWorkItemBooleanField* enabled_;
};

// A location with the company of its booking files.
class TCRSLocationEx : public TCRSLocation {
 public:
  explicit TCRSLocationEx(TWorkItem* parent = nullptr, TWorkItemBroker* context = nullptr)
      : TCRSLocationEx(TCRSLocationExClass, parent, context) {}
  TCRSLocationEx(const TWorkItemClass& cls, TWorkItem* parent, TWorkItemBroker* context);

  TWorkItemIntegerField& CRSFileCompanyID() const { return *crsFileCompanyID_; }

 private:
  TWorkItemIntegerField* crsFileCompanyID_;
};

}  // namespace kestrin::workitems
