// Pencil drawing: the crayon sketch on the gray picture, overlaid with the paper mask and
// twice with the gray picture, then blended toward the second mask by its alpha; faded.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;
uniform sampler2D s_texMsk2;
uniform float u_tx;
uniform float u_ty;
uniform float u_time;

const vec3 kGrayWeights = vec3(0.3, 0.59, 0.11);

float grayAt(vec2 p)
{
    return dot(texture2D(s_texture, p).rgb, kGrayWeights);
}

float colourDodge(float a, float b)
{
    return a >= 1.0 ? a : min(1.0, b / (1.0 - a));
}

vec3 overlayBlend(vec3 a, vec3 b)
{
    vec3 hi = b + (1.0 - b) * (a - 0.5) / 0.5;
    vec3 lo = a * b / 0.5;
    return mix(lo, hi, vec3(greaterThan(a, vec3(0.5))));
}

void main()
{
    vec2 d = vec2(4.0 / u_tx, 4.0 / u_ty);
    float g = grayAt(v_texCoord);
    float m = 1.0 - g;
    m = min(m, 1.0 - grayAt(v_texCoord + vec2(-d.x, -d.y)));
    m = min(m, 1.0 - grayAt(v_texCoord + vec2( d.x, -d.y)));
    m = min(m, 1.0 - grayAt(v_texCoord + vec2(-d.x,  d.y)));
    m = min(m, 1.0 - grayAt(v_texCoord + vec2( d.x,  d.y)));
    vec3 s = vec3(colourDodge(m, g));

    s = overlayBlend(s, texture2D(s_texMsk1, v_texCoord).rgb);
    s = overlayBlend(s, vec3(g));
    s = overlayBlend(s, vec3(g));

    vec4 top = texture2D(s_texMsk2, v_texCoord);
    s = mix(s, top.rgb, top.a);
    gl_FragColor = vec4(s * abs(2.0 * u_time - 1.0), 1.0);
}
