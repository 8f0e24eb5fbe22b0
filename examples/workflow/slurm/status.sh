#!/usr/bin/env bash
# Snakemake's job status check for SLURM: prints success, running or failed
# for the job ID given. The accounting records (sacct) know every job;
# without them, the queue (squeue) still shows a job for a few minutes after
# it ended.
set -u
job=$1
state=$(sacct -j "$job" -X -n -P -o State 2>/dev/null | head -n 1)
if [ -z "$state" ]; then
    state=$(squeue -j "$job" -h -t all -o %T 2>/dev/null | head -n 1)
fi
case "${state%% *}" in
    COMPLETED) echo success ;;
    PENDING | CONFIGURING | RUNNING | COMPLETING | SUSPENDED | REQUEUED | REQUEUE_HOLD | REQUEUE_FED | RESIZING | SIGNALING | STAGE_OUT) echo running ;;
    *) echo failed ;;
esac
