// Sends DIS PDUs encoded by the open-dis package (a DIS implementation we did
// not write) to a UDP port on the loopback, one datagram each, in order.
//
//   node sendPdus.js PORT PLAN_JSON
//
// PLAN_JSON: {"version": 6 or 7, "pdus": [PDU, ...]} with, optionally,
//   "address": where to send (default 127.0.0.1; a broadcast address such as
//              127.255.255.255 reaches every socket bound to it),
//   "repeatHz": send the whole list again this many times a second, as a
//              simulator sends its entities, until killed or "seconds" pass
//              (default 120), printing "sending" once the first round is out.
// A PDU is
//   {"type": "entityState", "exercise", "id": [site, application, entity],
//    "force", "entityType": [kind, domain, country, category, subcategory,
//    specific, extra], "alternativeType": [...], "velocity": [x, y, z],
//    "location": [x, y, z], "orientation": [psi, theta, phi], "appearance",
//    "deadReckoning": algorithm, "otherParameters": [15 bytes],
//    "acceleration": [x, y, z], "angularVelocity": [x, y, z],
//    "marking": "text", "capabilities",
//    "articulations": [[designator, change, attachedTo, type, value], ...]}
//   or {"type": "removeEntity", "exercise", "originating": [...], "receiving": [...], "request"}
//   or {"type": "raw", "hex": "..."}: a datagram of those bytes as they are
//   (garbage, a PDU cut short), which no sender means.
// Exits 0 once every datagram is sent, 1 on any error.
'use strict';

const dgram = require('dgram');

const port = Number(process.argv[2]);
const plan = JSON.parse(process.argv[3]);
if (!(port > 0 && port < 65536) || (plan.version !== 6 && plan.version !== 7)) {
    console.error('sendPdus.js: usage: node sendPdus.js PORT PLAN_JSON (version 6 or 7)');
    process.exit(1);
}

// The package's files keep their classes on a global object named dis, which
// their constructors read when they run; one version per process.
global.dis = {};
const dis = require(plan.version === 7 ? 'open-dis/dist/dis7.min.js' : 'open-dis');
const v7 = plan.version === 7;

function setId(target, id) {
    if (v7) {
        target.siteID = id[0];
        target.applicationID = id[1];
        target.entityID = id[2];
    } else {
        target.site = id[0];
        target.application = id[1];
        target.entity = id[2];
    }
}

function setType(target, t) {
    target.entityKind = t[0];
    target.domain = t[1];
    target.country = t[2];
    target.category = t[3];
    target.subcategory = t[4];
    if (v7) target.specific = t[5];
    else target.spec = t[5];
    target.extra = t[6];
}

function setVector(target, v) {
    target.x = v[0];
    target.y = v[1];
    target.z = v[2];
}

function entityState(p) {
    const pdu = new dis.EntityStatePdu();
    const parts = p.articulations || [];
    const length = 144 + 16 * parts.length;
    pdu.exerciseID = p.exercise;
    if (v7) pdu.length = length;
    else pdu.pduLength = length;
    setId(pdu.entityID, p.id);
    pdu.forceId = p.force;
    setType(pdu.entityType, p.entityType);
    setType(pdu.alternativeEntityType, p.alternativeType);
    setVector(pdu.entityLinearVelocity, p.velocity);
    setVector(pdu.entityLocation, p.location);
    pdu.entityOrientation.psi = p.orientation[0];
    pdu.entityOrientation.theta = p.orientation[1];
    pdu.entityOrientation.phi = p.orientation[2];
    pdu.entityAppearance = p.appearance;
    const dr = pdu.deadReckoningParameters;
    dr.deadReckoningAlgorithm = p.deadReckoning;
    const other = p.otherParameters || new Array(15).fill(0);
    if (v7) dr.parameters = other;
    else dr.otherParameters = other;
    setVector(dr.entityLinearAcceleration, p.acceleration);
    setVector(dr.entityAngularVelocity, p.angularVelocity);
    pdu.marking.characterSet = 1;
    const text = p.marking || '';
    for (let i = 0; i < 11; ++i) pdu.marking.characters[i] = i < text.length ? text.charCodeAt(i) : 0;
    pdu.capabilities = p.capabilities;
    if (parts.length && v7) throw new Error('articulations are sent with version 6 only');
    pdu.numberOfArticulationParameters = parts.length;
    for (const a of parts) {
        const part = new dis.ArticulationParameter();
        part.parameterTypeDesignator = a[0];
        part.changeIndicator = a[1];
        part.partAttachedTo = a[2];
        part.parameterType = a[3];
        part.parameterValue = a[4];
        pdu.articulationParameters.push(part);
    }
    return {pdu, length};
}

function removeEntity(p) {
    const pdu = new dis.RemoveEntityPdu();
    pdu.exerciseID = p.exercise;
    if (v7) pdu.length = 28;
    else pdu.pduLength = 28;
    setId(pdu.originatingEntityID, p.originating);
    setId(pdu.receivingEntityID, p.receiving);
    pdu.requestID = p.request;
    return {pdu, length: 28};
}

const datagrams = plan.pdus.map((p) => {
    if (p.type === 'raw') return Buffer.from(p.hex, 'hex');
    const {pdu, length} = p.type === 'removeEntity' ? removeEntity(p) : entityState(p);
    const out = new dis.OutputStream(new ArrayBuffer(length));
    pdu.encodeToBinary(out);
    return Buffer.from(out.toByteArray());
});

const address = plan.address || '127.0.0.1';
const repeatHz = Number(plan.repeatHz || 0);
const stopAt = Date.now() + 1000 * Number(plan.seconds || 120);
const socket = dgram.createSocket('udp4');
socket.on('error', (error) => {
    console.error('sendPdus.js: ' + error.message);
    process.exit(1);
});
let next = 0;
let rounds = 0;
function sendNext() {
    if (next === datagrams.length) {
        ++rounds;
        if (rounds === 1 && repeatHz > 0) console.log('sending');
        if (repeatHz > 0 && Date.now() < stopAt) {
            next = 0;
            setTimeout(sendNext, 1000 / repeatHz);
        } else {
            socket.close();
        }
        return;
    }
    const datagram = datagrams[next++];
    socket.send(datagram, port, address, (error) => {
        if (error) {
            console.error('sendPdus.js: ' + error.message);
            process.exit(1);
        }
        sendNext();
    });
}
socket.bind(() => {
    if (address.endsWith('.255')) socket.setBroadcast(true);
    sendNext();
});
