// Light bulbs: 50 by 50 cells, each a round light in the colour at the cell's corner, bright in
// the middle and dark toward the cell's edge; opaque.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;

const float kCells = 50.0;

void main()
{
    vec2 corner = floor(kCells * v_texCoord) / kCells;
    vec2 centre = corner + vec2(0.5 / kCells);
    vec3 colour = texture2D(s_texture, corner).rgb;
    float glow = 1.0 - smoothstep(0.0, 0.5 / kCells, distance(v_texCoord, centre));
    gl_FragColor = vec4(2.0 * glow * colour, 1.0);
}
