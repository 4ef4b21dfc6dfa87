// The download task as the local server expects it: compact JSON with a fixed member order,
// sent as standard Base64 in the path of GET /v1/mapinfo/.
import { zoomInteger } from './zoom';

export interface TaskRecord {
  maxLng: string;
  minLng: string;
  minLat: string;
  maxLat: string;
  minZ: number | string | null;
  maxZ: number | string | null;
  type: string;
  lang: string;
}

export const TASK_KEYS: (keyof TaskRecord)[] = ['maxLng', 'minLng', 'minLat', 'maxLat', 'minZ', 'maxZ', 'type', 'lang'];

export function emptyTask(): TaskRecord {
  return { maxLng: '', minLng: '', minLat: '', maxLat: '', minZ: 0, maxZ: 0, type: '', lang: '' };
}

/** The first key whose value counts as empty (empty text, 0 or nothing), in member order. */
export function firstEmptyKey(task: TaskRecord): keyof TaskRecord | undefined {
  return TASK_KEYS.find((key) => {
    const value = task[key];
    return value === '' || value === 0 || value === null || value === undefined;
  });
}

/** The task's JSON text: area, type and language as strings, the zooms as integers. */
export function taskJson(task: TaskRecord): string {
  const ordered = {
    maxLng: String(task.maxLng),
    minLng: String(task.minLng),
    minLat: String(task.minLat),
    maxLat: String(task.maxLat),
    minZ: zoomInteger(task.minZ),
    maxZ: zoomInteger(task.maxZ),
    type: String(task.type),
    lang: String(task.lang),
  };
  return JSON.stringify(ordered);
}

function base64(text: string): string {
  let binary = '';
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

export function encodeTask(task: TaskRecord): string {
  return base64(taskJson(task));
}
