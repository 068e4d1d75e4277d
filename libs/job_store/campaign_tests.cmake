# Included by ctest after the discovered tests: the SIGKILL campaigns (300 kills each,
# a few seconds here, about 40 s under the sanitizers, where each fork is slow) carry
# the label "campaign" besides their library's.
set_tests_properties(Reliability.WriterKilledAtRandomPointsLeavesOldOrNewRecordAndNoTemporary
                     TransferCrashCampaign.KilledUploadsLeaveNoOrphansAndLoseNothing
                     TransferCrashCampaign.KilledUploadsSyncedAtTheFinishLoseNothing
                     PROPERTIES LABELS "job_store;campaign")
