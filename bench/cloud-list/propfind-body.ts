// Prints the PROPFIND body the cloud service sends for a listing, for the reference's curl(1).
import { buildPropfindBody } from "../../packages/core/src/nextcloud/webdav/bodies";

process.stdout.write(buildPropfindBody());
