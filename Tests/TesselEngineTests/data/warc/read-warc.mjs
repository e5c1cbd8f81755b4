// Reads a WARC file with warcio and prints one JSON line per record: type, target URI and,
// for response records, the HTTP status and the payload after the HTTP header block (base64).
import fs from 'node:fs';
import { WARCParser } from 'warcio';

const parser = new WARCParser(fs.createReadStream(process.argv[2]));
for await (const record of parser) {
  const out = { type: record.warcType, target: record.warcTargetURI ?? null };
  if (record.warcType === 'response') {
    out.status = record.httpHeaders ? Number(record.httpHeaders.statusCode) : null;
    out.payload = Buffer.from(await record.readFully(true)).toString('base64');
  }
  console.log(JSON.stringify(out));
}
